// Generalized IIR crossover in double precision and the linear-phase bands derived from it: Linkwitz-Riley band
// shapes against scipy's Butterworth designs, sums of the bands for the eight types, the optimised order against
// band-by-band processing, the centred FIR bands, short tap counts, contract checks and processing without
// allocation.
#include "audio/crossovers/MCrossoverGeneralized.h"

#include "audio/kernels/MKernels.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MDebugCheck.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"
#include "values/MKeywordResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using MOracleFormat::FromRawBytes;

namespace
{
  // Shared by the crossovers and the scipy designs they are compared with; both sides must use the
  // same rate or their bins would stand for different frequencies.
  constexpr double Rate = 48000;

  std::vector<double> Noise(int n, unsigned seed)
  {
    // A fixed seed makes the sequence repeatable, so two calls with the same count and seed give
    // the same signal.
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
    int const n = int(h.size());
    // The transform works in place on the by-value copy and needs an even n. Its result is packed:
    // h[0] is bin 0, h[1] is bin n/2, then come real and imaginary pairs. For n = 8 there are five
    // powers: p[0] from h[0], p[4] from h[1], and p[1] from h[2] and h[3].
    MFFT<double> fft;
    fft.SetSize(n);
    fft.Forward(h.data());
    std::vector<double> p(static_cast<std::size_t>(n / 2 + 1));
    p[0] = h[0] * h[0];
    p[std::size_t(n / 2)] = h[1] * h[1];
    for (int k = 1; k < n / 2; ++k)
      p[std::size_t(k)] =
          h[std::size_t(2 * k)] * h[std::size_t(2 * k)] + h[std::size_t(2 * k + 1)] * h[std::size_t(2 * k + 1)];
    return p;
  }

  // Runs the whole signal through one band in a single block. The state is new in each call, so
  // the output starts from silence and equals the band's response to exactly this input.
  std::vector<double> Band(MCrossoverGeneralized& x, int band, std::vector<double> const& in)
  {
    MCrossoverGeneralized::State state;
    std::vector<double> out(in.size());
    x.Process(state, band, in.data(), out.data(), int(in.size()));
    return out;
  }

  // The response to this signal is the filter's impulse response, whose spectrum is its frequency
  // response once it has faded within n samples. n must be at least 1, as h[0] is written.
  std::vector<double> Impulse(int n)
  {
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    h[0] = 1;
    return h;
  }

  // Asks scipy for the magnitudes of a squared Butterworth design at bins 0 to n/2, ready to
  // compare with the square root of PowerSpectrum. The check is EXPECT_TRUE because the fatal
  // ASSERT macros cannot be used in a function that returns a value.
  std::vector<double> Butter(int order, double f, int n, char const* kind)
  {
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    oracle.Argument("butter").Argument(std::to_string(order)).Argument(std::to_string(f));
    oracle.Argument(std::to_string(Rate)).Argument(std::to_string(n)).Argument(kind);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return FromRawBytes<double>(oracle.Output());
  }
} // namespace

TEST(MCrossoverGeneralized, TypeNames)
{
  char const* expected[] = {"6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct",
                            "48dB/oct",  "72dB/oct",  "96dB/oct", "120dB/oct"};
  // The position in Names is also the enum value, so the two lists must stay in the same order;
  // ParseString has to map each name back to that position.
  for (int t = 0; t < 8; ++t)
  {
    EXPECT_STREQ(MCrossoverGeneralizedType::Names[t], expected[t]);
    EXPECT_EQ(MCrossoverGeneralizedType::ParseString(MStringT<60>(expected[t])), t);
  }
}

TEST(MCrossoverGeneralized, TwoBandsHaveTheLinkwitzRileyShapesOfScipysButterworths)
{
  // At 48 kHz this gives bins about 1.46 Hz apart and leaves the responses room to fade. A
  // response cut off early would not show the filter's true magnitude.
  int const n = 32768;
  double const f = 1000;
  for (int type = 2; type <= 7; ++type)
  {
    MCrossoverGeneralized x;
    x.Initialize(2, &f, Rate, MCrossoverGeneralizedType::Enum(type));
    std::vector<double> low = Band(x, 0, Impulse(n)), high = Band(x, 1, Impulse(n));
    // Type 2 squares one first-order Butterworth; type t ≥ 3 squares the Butterworth of order 2(t − 2).
    int const order = type == 2 ? 1 : 2 * (type - 2);
    // Squaring doubles the slope: type 3 squares order 2 and falls at 24 dB per octave, type 7
    // squares order 10 and falls at 120.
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
    // With squared first-order sections, low plus high would be (1 + s²) / (1 + s)², which
    // vanishes at the split. With the high band negated the sum is (1 − s²) / (1 + s)² = (1 − s) /
    // (1 + s), an all-pass, so the sign is part of the design.
    if (type == 2)
    {
      // The high band comes out negated: the plain high-pass of Q 0.5 is its opposite.
      MFilter hp;
      // A Q of 0.5 gives a double real pole, so this one section equals two first-order
      // high-passes in series.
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
  double const splits[] = {150, 1200, 6000};
  int const n = 32768;
  for (int bands : {1, 2, 4})
    for (int type = 0; type <= 7; ++type)
    {
      MCrossoverGeneralized x;
      x.Initialize(bands, splits, Rate, MCrossoverGeneralizedType::Enum(type));
      // The first-order bands return the input itself, so noise can be compared sample by sample.
      // The other types change the phase, and only the magnitude of the summed impulse response
      // can be checked.
      std::vector<double> in = type <= 1 ? Noise(4096, 3) : Impulse(n), sum(in.size(), 0.0);
      for (int b = 0; b < bands; ++b)
      {
        std::vector<double> band = Band(x, b, in);
        for (std::size_t i = 0; i < sum.size(); ++i)
          sum[i] += band[i];
      }
      if (type <= 1 || bands == 1)
      {
        for (std::size_t i = 0; i < sum.size(); ++i)
          ASSERT_NEAR(sum[i], in[i], 1e-12) << "the first-order bands add up to the input; type " << type;
        continue;
      }
      // The bound is on amplitude: 0.13 allows a deviation of roughly 1.1 to 1.2 dB.
      double const tolerance = type == 2 && bands > 2 ? 0.13 : 1e-6; // type 2 is near flat beyond two bands
      for (double p : PowerSpectrum(sum))
        ASSERT_NEAR(std::sqrt(p), 1.0, tolerance) << "type " << type << ", " << bands << " bands";
    }
}

namespace
{
  /// count splits from `from` to `to` Hz, evenly on a logarithmic axis (defined below).
  std::vector<double> Geometric(int count, double from, double to);
}

TEST(MCrossoverGeneralized, OptimizedEqualsProcessBandByBand)
{
  // Band counts that split the tree unevenly (3, 5, 7, 13) and the structure language's largest (32).
  std::vector<double> in = Noise(5000, 5);
  // The sizes cycle through one sample, an empty block, and 1024, the largest that Reserve and the
  // output arrays hold. One round is 2292 samples, so 5000 takes two rounds, then 1, 64 and a last
  // block cut from 500 to 351. The uneven cuts show whether memory is carried correctly from block
  // to block.
  std::vector<int> const blocks{1, 64, 500, 3, 1024, 0, 700};
  for (int bands : {1, 2, 3, 5, 7, 13, 32})
    for (int type = 0; type <= 7; ++type)
    {
      // Up to five bands share one list of four splits, smaller counts using the front of it.
      // Larger counts get bands − 1 splits spread from 90 to 15000 Hz.
      std::vector<double> const splits =
          bands <= 5 ? std::vector<double>{90, 400, 2500, 9000} : Geometric(bands - 1, 90, 15000);
      // The tree runs a band's sets in another order than its chain, so long chains round a little differently.
      double const tolerance = bands <= 5 ? 1e-12 : 1e-11;
      MCrossoverGeneralized x;
      x.Initialize(bands, splits.data(), Rate, MCrossoverGeneralizedType::Enum(type));
      // The plain form gets a separate state for each band here, while the optimised form has one
      // state for all bands, because its bands build on work done for the ones before.
      std::vector<MCrossoverGeneralized::State> plain(static_cast<std::size_t>(bands));
      MCrossoverGeneralized::StateOptimized<double> optimized;
      optimized.Reserve(bands, 1024);
      std::vector<double> a(1024), b(1024);
      int done = 0;
      // k advances even when a block is empty and done stands still, so the zero in the list
      // cannot stall the loop.
      for (std::size_t k = 0; done < int(in.size()); ++k)
      {
        int const n = std::min(blocks[k % blocks.size()], int(in.size()) - done);
        // The optimised form needs its bands in rising order from 0, with the same input and
        // length, before the next block starts.
        for (int band = 0; band < bands; ++band)
        {
          x.Process(plain[std::size_t(band)], band, in.data() + done, a.data(), n);
          x.ProcessOptimized(optimized, band, in.data() + done, b.data(), n);
          for (int i = 0; i < n; ++i)
            ASSERT_NEAR(a[std::size_t(i)], b[std::size_t(i)], tolerance)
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
  // A state holds 4 × bands² slots: 36 for three bands, 64 for four and 256 for eight.
  EXPECT_EQ(state.Slots.GetCount(), 36);
  // One filter memory serves as the marker for the steps that follow. It must be nonzero, or a
  // cleared state could not be told from a kept one.
  double const memory = state.Slot(2, 0).States[0].Y1;
  EXPECT_NE(memory, 0.0);
  double const moved[] = {350, 2900};
  // Moving the splits and changing the slope leaves the state alone, and setting an unchanged band
  // count does not clear it. A running sound can thus take new settings without a restart from
  // silence.
  x.Initialize(3, moved, Rate, MCrossoverGeneralizedType::Slope24);
  state.SetBandCount(3);
  EXPECT_EQ(state.Slot(2, 0).States[0].Y1, memory) << "same band count: memory kept";
  x.Initialize(4, splits, Rate, MCrossoverGeneralizedType::Slope24);
  // An empty block still lays the state out for the new count, so the zeros checked below come
  // from the layout change and not from processing.
  x.Process(state, 3, in.data(), out.data(), 0);
  EXPECT_EQ(state.Slots.GetCount(), 64);
  for (auto const& slot : state.Slots)
    for (auto const& s : slot.States)
      ASSERT_EQ(s.Y1, 0.0) << "a new band count starts from silence";
  MCrossoverGeneralized::State big;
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
  // All room is claimed before the counter is created, so the count covers the processing loop
  // alone.
  plain.SetBandCount(4);
  optimized.SetBandCount(4);
  optimized.Reserve(4, 512);
  std::vector<double> in = Noise(512, 7), out(512);
  MAllocationCounter counter;
  for (int block = 0; block < 4; ++block)
    for (int band = 0; band < 4; ++band)
    {
      x.Process(plain, band, in.data(), out.data(), 512);
      x.ProcessNoAP(plain, band, in.data(), out.data(), 512);
      // The length runs from 512 down to 509, within the reserved 512 and equal for all four bands
      // of a block. The output is not checked here; the plain state is shared by two different
      // chains, which is harmless for counting allocations.
      x.ProcessOptimized(optimized, band, in.data(), out.data(), 512 - block);
    }
  EXPECT_EQ(counter.GetCount(), 0);
}

#if VH_DEBUG_CHECKS
TEST(MCrossoverGeneralized, OptimizedChecksItsCallingOrderInDebugBuilds)
{
  // A lambda without captures can reach this list only because it is static. Being static it
  // outlives the test body, so it is cleared first in case the test is repeated in one process.
  static std::vector<std::string> reasons;
  reasons.clear();
  MDebugCheckHook previous = MSetDebugCheckHook([](char const* reason) { reasons.emplace_back(reason); });
  double const splits[] = {100, 1000};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope24);
  MCrossoverGeneralized::StateOptimized<double> state;
  state.Reserve(3, 64);
  std::vector<double> in = Noise(64, 8), other = Noise(64, 9), out(64);
  // Two reports are expected: one when band 2 follows band 0, and one when band 1 gets a different
  // input from the band 0 before it. Going back to band 0 starts a new block and is no error.
  x.ProcessOptimized(state, 0, in.data(), out.data(), 64);
  x.ProcessOptimized(state, 2, in.data(), out.data(), 64); // band 1 skipped
  x.ProcessOptimized(state, 0, in.data(), out.data(), 64);
  x.ProcessOptimized(state, 1, other.data(), out.data(), 64); // another input
  // The hook is put back before the check, so later tests do not report into this list.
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
  // The 1000 taps asked for become 1024, the next power of two, and the FFT is twice as long.
  fir.InitializeByCrossover(3, x, 1000);
  ASSERT_EQ(fir.GetFilterCount(), 3);
  std::vector<double> lowExpected = Butter(2, 800, 1024, "lowpass");
  for (int b = 0; b < 3; ++b)
  {
    MFIRFFT<double>& f = fir.GetFilter(b);
    ASSERT_EQ(f.GetTapCount(), 1024);
    EXPECT_EQ(f.GetFFTSize(), 2048);
    double const* h = f.GetTaps();
    // Taps 512 + k and 512 − k must match for a linear phase with its centre at 512. For k up to
    // 511 this covers taps 1 to 1023; tap 0 has no partner.
    for (int k = 1; k < 512; ++k)
      ASSERT_NEAR(h[512 + k], h[512 - k], 1e-12) << "band " << b << " symmetric about 512";
  }
  // The low band's magnitude follows the IIR band: |LP|² of the Butterworth (truncation of the response aside).
  std::vector<double> taps(fir.GetFilter(0).GetTaps(), fir.GetFilter(0).GetTaps() + 1024);
  // By ChainOf, the low band also runs the 5000 Hz low-pass, which lowExpected leaves out. Where
  // the 800 Hz slope is still audible that costs little: at most about (800 / 5000)⁴ ≈ 0.0007 in
  // amplitude, inside the tolerance of 0.002.
  std::vector<double> power = PowerSpectrum(taps);
  for (std::size_t k = 1; k < power.size(); ++k)
    ASSERT_NEAR(std::sqrt(power[k]), lowExpected[k], 2e-3) << k;
  // A stream through every band: the bands sum to the input delayed by the latency, within the magnitude error of
  // the all-pass prefix left out.
  std::vector<double> in = Noise(8000, 10), sum(8000, 0.0);
  // Each band filters the stream with a state of its own and its output is added up. The filters
  // share one length and so one delay, without which the bands would not line up.
  for (int b = 0; b < 3; ++b)
  {
    MFIRFFT<double>::StateFFT state;
    std::vector<double> out(8000);
    fir.GetFilter(b).ProcessSamplesFFT(state, in.data(), out.data(), 8000);
    for (std::size_t i = 0; i < sum.size(); ++i)
      sum[i] += out[i];
  }
  EXPECT_EQ(fir.GetFilter(0).GetLatency(), 1024);
  double error = 0, energy = 0;
  // The output lags by the latency of 1024 plus the tap centre of 512, so comparison starts at
  // sample 1536, where the input index reaches 0. Error energy is set against input energy: 0.05
  // is about −13 dB.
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
  // The lengths reach down to 0 taps, for a first-order type and a squared one. An FFT size of at
  // least 2 leaves room for blocks of one sample; with blocks of none the processing loop would
  // make no progress.
  double const f = 1000;
  for (int type : {0, 3})
    for (int length : {0, 1, 2, 3, 5})
    {
      MCrossoverGeneralized x;
      x.Initialize(2, &f, Rate, MCrossoverGeneralizedType::Enum(type));
      MCrossoverFIRFFT<double> fir;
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
  x.Initialize(1, nullptr, Rate, MCrossoverGeneralizedType::Slope24);
  MCrossoverFIRFFT<double> fir;
  fir.InitializeByCrossover(1, x, 512);
  EXPECT_EQ(fir.GetFilterCount(), 0) << "one band needs no filter";
}

// ---- Design and chains against scipy, float and double, states ----------------------------------------------------

namespace
{
  // Seventeen significant digits bring a double back exactly when it is read again, so the oracle
  // designs for the same frequency. std::to_string would keep six decimals.
  std::string Number(double x)
  {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
  }

  // The exponent k / (count − 1) runs from 0 to 1, so both ends are hit: three splits from 100 to
  // 10000 are 100, 1000 and 10000. A count of 1 gives `from` alone, avoiding a division by zero,
  // and 0, as needed for one band, gives an empty list.
  std::vector<double> Geometric(int count, double from, double to)
  {
    std::vector<double> f(static_cast<std::size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k)
      f[std::size_t(k)] = from * std::pow(to / from, count > 1 ? double(k) / (count - 1) : 0.0);
    return f;
  }

  // A band's chain as the crossover's design defines it, written out from the sets: what Process must run.
  struct ExpectedChain
  {
    // These point into the crossover's own filter sets, so the crossover must outlive the chain
    // and must not be initialised again while the chain is in use. A section that runs twice is
    // listed twice.
    std::vector<MFilter const*> Sections;
    double Sign = 1;
  };

  // Band b of a squared type runs the all-passes of splits 0 to b − 2, the high-pass of split b −
  // 1 and the low-passes of split b and above. Band 1 of four at type 3 thus has no all-pass, then
  // high-pass 0, low-pass 1 and low-pass 2, each twice. Without allPasses the first group is
  // dropped, as in ProcessNoAP.
  ExpectedChain ChainOf(MCrossoverGeneralized const& x, int band, bool allPasses)
  {
    ExpectedChain chain;
    int const g = x.GetBandCount();
    auto add = [&chain](MMultiFilter<5> const& set)
    {
      for (int j = 0; j < set.Count; ++j)
        chain.Sections.push_back(&set.Filters[j]);
    };
    int const type = x.GetType();
    if (type <= 1)
    {
      // First-order bands peel off from below. As each low-pass and high-pass add up to 1, the sum
      // telescopes: L0 + H0·L1 + H0·H1 = L0 + H0 = 1. The last band has no low-pass, since no
      // split lies above it.
      for (int s = 0; s < band; ++s)
        add(x.GetHighPass(s));
      if (band < g - 1)
        add(x.GetLowPass(band));
      return chain;
    }
    // The type 2 section, with its Q of 0.5, is already a squared first-order filter and runs
    // once. The other types store a Butterworth set that must run twice to be squared.
    int const passes = type == 2 ? 1 : 2;
    // The all-passes keep a band in phase with the sum of those below. With three bands, bands 0
    // and 1 add up to A0·L1, so band 2 must be A0·H1 for the total to become A0·A1.
    if (allPasses)
      for (int s = 0; s <= band - 2; ++s)
        add(x.GetAllPass(s));
    if (band >= 1)
      for (int p = 0; p < passes; ++p)
        add(x.GetHighPass(band - 1));
    for (int s = band; s <= g - 2; ++s)
      for (int p = 0; p < passes; ++p)
        add(x.GetLowPass(s));
    // Type 2 negates every odd band, so that neighbours have opposite signs and do not cancel at
    // their split.
    if (type == 2 && (band & 1))
      chain.Sign = -1;
    return chain;
  }

  // Each section on its own over the whole signal, plain direct form I in double precision.
  std::vector<double> RunReference(ExpectedChain const& chain, std::vector<double> x)
  {
    for (MFilter const* f : chain.Sections)
    {
      // Every section starts from silence, so the result can be compared only with a state that is
      // new at the first sample.
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (double& v : x)
      {
        // A1 and A2 are added because MFilter stores the feedback coefficients already negated.
        double const y = f->B0 * v + f->B1 * x1 + f->B2 * x2 + f->A1 * y1 + f->A2 * y2;
        // The older values move up before the new ones are stored, and v is overwritten last
        // because x1 still needs the section's input.
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
      }
    }
    for (double& v : x)
      v *= chain.Sign;
    return x;
  }

  // The float version is the double sequence rounded. A test that wants an exact reference must
  // widen these rounded samples again and not call Noise a second time.
  template<class T>
  std::vector<T> NoiseOf(int n, unsigned seed)
  {
    std::vector<double> x = Noise(n, seed);
    return std::vector<T>(x.begin(), x.end());
  }

  // Tolerance for one sample near unit size: about 17 times the float epsilon, or about 450 times
  // the double epsilon. Tests multiply it by the signal level and by a factor for the form under
  // test.
  template<class T>
  constexpr double Rounding = std::is_same_v<T, float> ? 2e-6 : 1e-13;
} // namespace

TEST(MCrossoverGeneralized, TypesAreStoredAndParsedByName)
{
  // Letter case does not matter, while unknown and empty text gives 3, the 24 dB type. The last
  // entry, with its trailing space, gives 3 whether it is matched or falls back.
  struct Case
  {
    char const* Text;
    int Type;
  } const cases[] = {{"120DB/OCT", 7}, {"6db/oct a", 0}, {"6dB/oct B", 1}, {"13dB/oct", 3}, {"", 3}, {"24dB/oct ", 3}};
  for (Case const& c : cases)
    EXPECT_EQ(MCrossoverGeneralizedType::ParseString(MStringT<60>(c.Text)), c.Type) << c.Text;
  for (int type = 0; type < MCrossoverGeneralizedType::Count; ++type)
  {
    MXmlItem item("Crossover");
    auto value = MCrossoverGeneralizedType::Enum(type);
    // At type 3 the value equals the default passed beside it, and the attribute must still be
    // written.
    MXmlStore(MXmlStore::Saving, item)
        .StoreEnum<MCrossoverGeneralizedType>("Type", value, MCrossoverGeneralizedType::Slope24, true);
    ASSERT_TRUE(item.HasAttribute("Type"));
    EXPECT_TRUE(item.GetAttribute().GetString() == MCrossoverGeneralizedType::Names[type]) << type;
    // Starting from type 7 shows a load that does nothing for the other types, and the default of
    // type 3 shows one that misses the attribute.
    auto loaded = MCrossoverGeneralizedType::Slope120;
    MXmlStore(0, item).StoreEnum<MCrossoverGeneralizedType>("Type", loaded, MCrossoverGeneralizedType::Slope24);
    EXPECT_EQ(loaded, type);
  }
}

TEST(MCrossoverGeneralized, ButterworthSetsAreScipysSecondOrderSections)
{
  double const f = 1234.5;
  for (int type = 3; type <= 7; ++type)
  {
    MCrossoverGeneralized x;
    x.Initialize(2, &f, Rate, MCrossoverGeneralizedType::Enum(type));
    // The number of second-order sections, half the Butterworth order: 1 for type 3 up to 5 for
    // type 7, which fills the set's five places.
    int const n = type - 2;
    for (char const* kind : {"lowpass", "highpass"})
    {
      MPythonOracle oracle("tests/audio/crossover_oracle.py");
      oracle.Argument("butter_sos").Argument(std::to_string(2 * n)).Argument(Number(f)).Argument(Number(Rate));
      ASSERT_TRUE(oracle.Argument(kind).Run()) << oracle.Error();
      std::vector<double> sos = FromRawBytes<double>(oracle.Output());
      // scipy writes six values per section: b0, b1, b2, a0, a1, a2.
      ASSERT_EQ(sos.size(), std::size_t(6 * n));
      MMultiFilter<5> const& set = kind[0] == 'l' ? x.GetLowPass(0) : x.GetHighPass(0);
      ASSERT_EQ(set.Count, n);
      EXPECT_EQ(x.GetAllPass(0).Count, n);
      // Same poles section by section (scipy orders them otherwise: match by a2) and the same overall gain.
      double gain = 1, expectedGain = 1;
      for (int j = 0; j < n; ++j)
      {
        MFilter const& s = set.Filters[j];
        EXPECT_EQ(s.Q, MHigherOrderFilterDefinitions[n - 1].Q[j]);
        EXPECT_FALSE(s.AllowOrder4) << "sections are shared between chains: no fused pairs";
        if (j > 0)
        {
          EXPECT_GT(set.Filters[j - 1].Q, s.Q) << "largest Q first";
        }
        int best = 0;
        // Picks the scipy row whose a2 is nearest to −A2; the sum of the two is smallest at the
        // match because their signs differ. Index 6k + 5 is a2 of row k.
        for (int k = 1; k < n; ++k)
          if (std::abs(sos[std::size_t(6 * k + 5)] + s.A2) < std::abs(sos[std::size_t(6 * best + 5)] + s.A2))
            best = k;
        double const* row = &sos[std::size_t(6 * best)];
        EXPECT_NEAR(-s.A1, row[4] / row[3], 1e-9) << kind << " type " << type << " section " << j;
        EXPECT_NEAR(-s.A2, row[5] / row[3], 1e-9) << kind << " type " << type << " section " << j;
        // The zeros are compared as ratios to B0, since the gain may be spread over the sections
        // differently. The product of the gains is checked after the loop, when every section has
        // been counted.
        EXPECT_NEAR(s.B1 / s.B0, row[1] / row[0], 1e-9);
        EXPECT_NEAR(s.B2 / s.B0, row[2] / row[0], 1e-9);
        gain *= s.B0;
        expectedGain *= row[0] / row[3];
      }
      EXPECT_NEAR(gain / expectedGain, 1.0, 1e-8) << kind << " type " << type;
    }
  }
}

TEST(MCrossoverGeneralized, FirstOrderSetsFollowNumpysFormulasAndComplementExactly)
{
  double const f = 777;
  MPythonOracle oracle("tests/audio/crossover_oracle.py");
  ASSERT_TRUE(oracle.Argument("first_order").Argument(Number(f)).Argument(Number(Rate)).Run()) << oracle.Error();
  std::vector<double> expected = FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(expected.size(), 12u);
  for (int type : {0, 1})
  {
    MCrossoverGeneralized x;
    x.Initialize(2, &f, Rate, MCrossoverGeneralizedType::Enum(type));
    // Oracle rows: fixed-zero low-pass, its complement, bilinear low-pass, its complement.
    int const lowRow = type == 1 ? 0 : 2;
    MFilter const* sets[] = {&x.GetLowPass(0).Filters[0], &x.GetHighPass(0).Filters[0]};
    for (int k = 0; k < 2; ++k)
    {
      double const* row = &expected[std::size_t(3 * (lowRow + k))];
      EXPECT_NEAR(sets[k]->B0, row[0], 1e-15) << "type " << type;
      EXPECT_NEAR(sets[k]->B1, row[1], 1e-15) << "type " << type;
      EXPECT_NEAR(sets[k]->A1, row[2], 1e-15) << "type " << type;
      // A first-order filter has no second-order terms, so these must be exactly zero and not
      // merely small.
      EXPECT_EQ(sets[k]->B2, 0.0);
      EXPECT_EQ(sets[k]->A2, 0.0);
    }
    EXPECT_EQ(x.GetAllPass(0).Count, 0);
  }
}

TEST(MCrossoverGeneralized, BandChainsSumAsScipyEvaluatesThem)
{
  // scipy's freqz over each band's designed sections: the first-order bands add up to exactly 1, the squared
  // Butterworth bands to an all-pass, two-band splits cross at −6.02 dB; type 2 is flat at two bands only.
  struct Case
  {
    int Bands, Type;
  };
  std::vector<Case> cases;
  // The request is one flat array of doubles: the number of cases, then for each case its split
  // count, the splits, the band count, and per band the sign, section count and five coefficients
  // per section. The first entry is a placeholder until all cases are collected.
  std::vector<double> file{0};
  for (int bands : {2, 3, 6})
    for (int type = 0; type <= 7; ++type)
    {
      cases.push_back({bands, type});
      std::vector<double> splits = Geometric(bands - 1, 120, 9000);
      MCrossoverGeneralized x;
      x.Initialize(bands, splits.data(), Rate, MCrossoverGeneralizedType::Enum(type));
      file.push_back(bands - 1);
      file.insert(file.end(), splits.begin(), splits.end());
      file.push_back(bands);
      for (int b = 0; b < bands; ++b)
      {
        ExpectedChain const chain = ChainOf(x, b, true);
        file.push_back(chain.Sign);
        file.push_back(double(chain.Sections.size()));
        for (MFilter const* s : chain.Sections)
          file.insert(file.end(), {s->B0, s->B1, s->B2, s->A1, s->A2});
      }
    }
  file[0] = double(cases.size());
  MPythonOracle oracle("tests/audio/crossover_oracle.py");
  oracle.Argument("band_sums").Argument(Number(Rate)).FileArgument(MOracleFormat::RawBytes(file));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> const all = FromRawBytes<double>(oracle.Output());
  std::size_t at = 0;
  for (Case const& c : cases)
  {
    // Each case answers with two deviations and then one level per band at every split: 4 values
    // for two bands, 8 for three, 32 for six. A wrong size here would shift the reading of all
    // later cases.
    std::size_t const size = std::size_t(2 + (c.Bands - 1) * c.Bands);
    ASSERT_LE(at + size, all.size());
    double const* r = &all[at];
    at += size;
    if (c.Type <= 1)
    {
      EXPECT_LT(r[1], 1e-12) << "type " << c.Type << ", " << c.Bands << " bands sum to the input";
    }
    else if (c.Type >= 3 || c.Bands == 2)
    {
      // r[0] is the deviation of the magnitude from flat, which allows an all-pass; r[1], used for
      // the first-order types, is the deviation from the input itself.
      EXPECT_LT(r[0], 1e-9) << "type " << c.Type << ", " << c.Bands << " bands: flat magnitude";
    }
    else
      EXPECT_LT(r[0], 0.13) << "type 2 beyond two bands is near flat";
    if (c.Bands == 2 && c.Type >= 2)
    {
      // Both bands stand at half amplitude at the split, 20·log10(0.5) = −6.02 dB, so in phase
      // they add up to 1.
      EXPECT_NEAR(20 * std::log10(r[2]), -6.0206, 1e-3) << "type " << c.Type;
      EXPECT_NEAR(20 * std::log10(r[3]), -6.0206, 1e-3) << "type " << c.Type;
    }
  }
  // Every value was used, so the reply had the layout assumed above.
  EXPECT_EQ(at, all.size());
}

TEST(MCrossoverGeneralized, ProcessRunsTheDesignedChainSectionBySection)
{
  // Band 2 of five 24 dB bands, written out: all-pass of split 0, both high-pass passes of split 1, both passes of
  // the low-passes of splits 2 and 3.
  std::vector<double> const splits{100, 700, 3000, 11000};
  std::vector<double> const in = Noise(3000, 21);
  {
    MCrossoverGeneralized x;
    x.Initialize(5, splits.data(), Rate, MCrossoverGeneralizedType::Slope24);
    ExpectedChain chain;
    chain.Sections = {&x.GetAllPass(0).Filters[0], &x.GetHighPass(1).Filters[0], &x.GetHighPass(1).Filters[0],
                      &x.GetLowPass(2).Filters[0], &x.GetLowPass(2).Filters[0],  &x.GetLowPass(3).Filters[0],
                      &x.GetLowPass(3).Filters[0]};
    std::vector<double> expected = RunReference(chain, in), out = Band(x, 2, in);
    for (std::size_t i = 0; i < in.size(); ++i)
      ASSERT_NEAR(out[i], expected[i], 1e-12) << i;
  }
  // Every band of every type, the three-section type among them: its passes put a section beside another copy of
  // itself and beside sections of other splits, which no fused pair record could serve.
  for (int type = 0; type <= 7; ++type)
    for (int bands : {3, 5})
    {
      MCrossoverGeneralized x;
      x.Initialize(bands, splits.data(), Rate, MCrossoverGeneralizedType::Enum(type));
      for (int b = 0; b < bands; ++b)
        for (bool allPasses : {true, false})
        {
          // A new state for each band and form: the two forms run different chains, and memory
          // left from one would disturb the other.
          MCrossoverGeneralized::State state;
          std::vector<double> out(in.size());
          if (allPasses)
            x.Process(state, b, in.data(), out.data(), int(in.size()));
          else
            x.ProcessNoAP(state, b, in.data(), out.data(), int(in.size()));
          // First-order chains hold no all-pass, so ProcessNoAP must give the same output as
          // Process there; ChainOf ignores the flag for these types.
          std::vector<double> expected = RunReference(ChainOf(x, b, allPasses || type <= 1), in);
          for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-12) << "type " << type << " band " << b << " of " << bands;
        }
    }
}

// Runs the tests below once with float samples and once with double, so the tolerances must come
// from Rounding<T>.
template<class T>
class MCrossoverGeneralizedSamples : public testing::Test
{
};
using MCrossoverSampleTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(MCrossoverGeneralizedSamples, MCrossoverSampleTypes);

TYPED_TEST(MCrossoverGeneralizedSamples, EveryFormGivesTheChainsBandsAndSums)
{
  using T = TypeParam;
  int const n = 2400;
  std::vector<T> in = NoiseOf<T>(n, 31);
  // The samples in T widened again, so the reference filters exactly the input that the float code
  // sees.
  std::vector<double> const wide(in.begin(), in.end());
  std::vector<int> const blocks{256, 1, 77, 0, 3, 600};
  for (int bands : {1, 2, 3, 6})
    for (int type = 0; type <= 7; ++type)
    {
      std::vector<double> splits = Geometric(bands - 1, 150, 12000);
      MCrossoverGeneralized x;
      x.Initialize(bands, splits.data(), Rate, MCrossoverGeneralizedType::Enum(type));
      std::vector<MCrossoverGeneralized::State> plain(static_cast<std::size_t>(bands)), noAP(plain.size());
      // No room is reserved, so the state has to set itself up on the first block and grow at the
      // block of 600 in the middle of the stream.
      MCrossoverGeneralized::StateOptimized<T> optimized;
      std::vector<std::vector<T>> viaProcess(static_cast<std::size_t>(bands),
                                             std::vector<T>(static_cast<std::size_t>(n)));
      std::vector<std::vector<T>> viaOptimized = viaProcess, viaNoAP = viaProcess;
      for (int done = 0, k = 0; done < n; ++k)
      {
        int const m = std::min(blocks[std::size_t(k) % blocks.size()], n - done);
        for (int b = 0; b < bands; ++b)
        {
          std::size_t const at = std::size_t(done), bb = std::size_t(b);
          // Process in place, on a copy of the block.
          std::copy(in.begin() + long(at), in.begin() + long(at) + m, viaProcess[bb].begin() + long(at));
          x.Process(plain[bb], b, viaProcess[bb].data() + at, viaProcess[bb].data() + at, m);
          x.ProcessNoAP(noAP[bb], b, in.data() + at, viaNoAP[bb].data() + at, m);
          x.ProcessOptimized(optimized, b, in.data() + at, viaOptimized[bb].data() + at, m);
        }
        done += m;
      }
      std::vector<double> sum(std::size_t(n), 0.0);
      for (int b = 0; b < bands; ++b)
      {
        std::size_t const bb = std::size_t(b);
        std::vector<double> expected = RunReference(ChainOf(x, b, true), wide);
        std::vector<double> expectedNoAP = RunReference(ChainOf(x, b, type <= 1), wide);
        for (std::size_t i = 0; i < std::size_t(n); ++i)
        {
          // Rounding error grows with the signal, so the bound follows the sample's size; the
          // added 1 keeps it from shrinking to nothing near zero crossings. The optimised form
          // gets twice the room because it runs the sections in another order.
          double const scale = 1 + std::abs(expected[i]);
          ASSERT_NEAR(viaProcess[bb][i], expected[i], Rounding<T> * scale * 4)
              << "type " << type << " band " << b << " of " << bands << " at " << i;
          ASSERT_NEAR(viaOptimized[bb][i], expected[i], Rounding<T> * scale * 8)
              << "optimized, type " << type << " band " << b << " of " << bands << " at " << i;
          ASSERT_NEAR(viaNoAP[bb][i], expectedNoAP[i], Rounding<T> * (1 + std::abs(expectedNoAP[i])) * 4)
              << "no all-passes, type " << type << " band " << b << " of " << bands << " at " << i;
          sum[i] += double(viaProcess[bb][i]);
        }
      }
      if (type <= 1 || bands == 1)
      {
        // One rounding error per band can add up, so the bound grows with the band count.
        for (std::size_t i = 0; i < std::size_t(n); ++i)
          ASSERT_NEAR(sum[i], wide[i], Rounding<T> * 4 * bands) << "type " << type << " sums to the input";
      }
    }
}

TYPED_TEST(MCrossoverGeneralizedSamples, OneBandCopiesAndEmptyBlocksChangeNothing)
{
  using T = TypeParam;
  std::vector<T> const in = NoiseOf<T>(100, 41);
  for (int type = 0; type <= 7; ++type)
  {
    MCrossoverGeneralized x;
    x.Initialize(1, nullptr, Rate, MCrossoverGeneralizedType::Enum(type));
    MCrossoverGeneralized::State state;
    MCrossoverGeneralized::StateOptimized<T> optimized;
    std::vector<T> a(100), b(100), c(100), inPlace = in;
    // With one band there is no split, so a null split list is accepted and each form copies
    // exactly, in place as well. The comparisons therefore need no tolerance.
    x.Process(state, 0, in.data(), a.data(), 100);
    x.ProcessNoAP(state, 0, in.data(), b.data(), 100);
    x.ProcessOptimized(optimized, 0, in.data(), c.data(), 100);
    x.Process(state, 0, inPlace.data(), inPlace.data(), 100);
    EXPECT_EQ(a, in);
    EXPECT_EQ(b, in);
    EXPECT_EQ(c, in);
    EXPECT_EQ(inPlace, in);
  }
  // Zero samples: neither the output nor any filter memory moves.
  double const splits[] = {200, 2000};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope72);
  MCrossoverGeneralized::State state;
  MCrossoverGeneralized::StateOptimized<T> optimized;
  std::vector<T> out(100, T(5));
  // Fills the filters with nonzero memory first, so that a change or reset by the empty blocks
  // would show against the copy taken next.
  x.Process(state, 1, in.data(), out.data(), 50);
  auto const slots = std::vector<MMultiFilter<5>::State>(state.Slots.begin(), state.Slots.end());
  out.assign(100, T(5));
  for (int b = 0; b < 3; ++b)
  {
    x.Process(state, b, in.data(), out.data(), 0);
    x.ProcessNoAP(state, b, in.data(), out.data(), 0);
    x.ProcessOptimized(optimized, b, in.data(), out.data(), 0);
  }
  // The value 5 marks untouched output; even a write of zeros would be seen.
  EXPECT_EQ(out, std::vector<T>(100, T(5)));
  ASSERT_EQ(state.Slots.GetCount(), int(slots.size()));
  // A comparison of bytes covers every field of every slot.
  EXPECT_EQ(std::memcmp(state.Slots.GetData(), slots.data(), slots.size() * sizeof(slots[0])), 0);
}

TYPED_TEST(MCrossoverGeneralizedSamples, HostileSettingsGiveFiniteOutput)
{
  using T = TypeParam;
  std::vector<T> const in = NoiseOf<T>(4000, 51);
  // Types outside 0 to 7 must land inside that range. The splits lie at or above half the sample
  // rate, at zero, below zero, or are not numbers at all.
  struct Case
  {
    int Type;
    double Split;
  } const cases[] = {{9, 1000},       {-3, 1000}, {0, 0.6 * Rate}, {3, 0.6 * Rate}, {7, 0.5 * Rate},
                     {2, 0.6 * Rate}, {3, 0},     {5, -10},        {7, NAN},        {0, INFINITY}};
  for (Case const& c : cases)
  {
    double const splits[] = {c.Split, 500}; // not ascending either
    MCrossoverGeneralized x;
    x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Enum(c.Type));
    EXPECT_GE(x.GetType(), 0);
    EXPECT_LE(x.GetType(), 7);
    for (int b = 0; b < 3; ++b)
    {
      MCrossoverGeneralized::State state;
      std::vector<T> out(in.size());
      x.Process(state, b, in.data(), out.data(), int(in.size()));
      // The input stays within ±1, so 1000 is a generous limit that an unstable filter would pass
      // within the 4000 samples.
      for (T v : out)
        ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 1000) << "type " << c.Type << " split " << c.Split;
    }
  }
}

TEST(MCrossoverGeneralized, BandsOutsideTheCrossoverWriteZeros)
{
  static int reports = 0;
  reports = 0;
  MDebugCheckHook previous = MSetDebugCheckHook([](char const*) { ++reports; });
  double const splits[] = {300, 3000};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope48);
  std::vector<float> in = NoiseOf<float>(64, 61);
  for (int band : {-1, 3, 1000})
  {
    MCrossoverGeneralized::State state;
    MCrossoverGeneralized::StateOptimized<float> optimized;
    // The outputs start at 9, so the zeros prove that the call wrote every sample instead of
    // returning early.
    std::vector<float> a(64, 9.0f), b(64, 9.0f), c(64, 9.0f);
    x.Process(state, band, in.data(), a.data(), 64);
    x.ProcessNoAP(state, band, in.data(), b.data(), 64);
    x.ProcessOptimized(optimized, band, in.data(), c.data(), 64);
    EXPECT_EQ(a, std::vector<float>(64, 0.0f)) << band;
    EXPECT_EQ(b, std::vector<float>(64, 0.0f)) << band;
    EXPECT_EQ(c, std::vector<float>(64, 0.0f)) << band;
  }
  MSetDebugCheckHook(previous);
#if VH_DEBUG_CHECKS
  // Three bands times three calls, one report each. Without debug checks nothing is counted, but
  // the zeros are still required.
  EXPECT_EQ(reports, 9);
#endif
}

TEST(MCrossoverGeneralized, StatesReserveTheirSlotsAndGoBackInline)
{
  // The names count bands: seven bands need six splits, six bands need five.
  std::vector<double> const seven = Geometric(6, 100, 10000), six = Geometric(5, 100, 10000);
  MCrossoverGeneralized x;
  x.Initialize(6, six.data(), Rate, MCrossoverGeneralizedType::Slope96);
  std::vector<float> in = NoiseOf<float>(256, 71), out(256);
  MCrossoverGeneralized::StateOptimized<float> state;
  {
    MAllocationCounter counter;
    state.SetBandCount(6);
    EXPECT_EQ(counter.GetCount(), 0) << "six bands live in the state";
  }
  EXPECT_TRUE(state.Slots.UsesInlinePart());
  // Reserving room for seven bands moves the slots out of the state but keeps the six-band layout
  // of 4 × 36 = 144. The layout changes in the first call with the new crossover, to 4 × 49 = 196,
  // with no allocation.
  state.Reserve(7, 256);
  EXPECT_FALSE(state.Slots.UsesInlinePart());
  EXPECT_EQ(state.Slots.GetCount(), 144) << "reserving keeps the layout in use";
  x.Initialize(7, seven.data(), Rate, MCrossoverGeneralizedType::Slope96);
  {
    MAllocationCounter counter;
    for (int b = 0; b < 7; ++b)
      x.ProcessOptimized(state, b, in.data(), out.data(), 256);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(state.Slots.GetCount(), 196);
  x.Initialize(6, six.data(), Rate, MCrossoverGeneralizedType::Slope96);
  {
    MAllocationCounter counter;
    x.ProcessOptimized(state, 0, in.data(), out.data(), 256);
    EXPECT_EQ(counter.GetCount(), 0) << "processing never frees the larger block";
  }
  EXPECT_EQ(state.Slots.GetCount(), 144);
  auto const memory = std::vector<MMultiFilter<5>::State>(state.Slots.begin(), state.Slots.end());
  // Processing leaves the larger block in place, as freeing it would not suit an audio thread;
  // Reserve is the place where the move back happens.
  state.Reserve(6, 256);
  EXPECT_TRUE(state.Slots.UsesInlinePart()) << "set-up moves six bands back into the state";
  ASSERT_EQ(state.Slots.GetCount(), 144);
  EXPECT_EQ(std::memcmp(state.Slots.GetData(), memory.data(), memory.size() * sizeof(memory[0])), 0)
      << "with its filter memory";
  {
    MAllocationCounter counter;
    // Continues with band 1 after the band 0 call above, using the same input and length, so the
    // calling order holds across the Reserve.
    x.ProcessOptimized(state, 1, in.data(), out.data(), 256);
    EXPECT_EQ(counter.GetCount(), 0);
  }
}

TEST(MCrossoverGeneralized, RunningBufferGrowsByPowersOfTwoFromThreeSamples)
{
  double const splits[] = {300, 3000, 9000};
  for (int type : {1, 4})
  {
    MCrossoverGeneralized x;
    x.Initialize(4, splits, Rate, MCrossoverGeneralizedType::Enum(type));
    MCrossoverGeneralized::StateOptimized<double> state;
    std::vector<MCrossoverGeneralized::State> plain(4);
    std::vector<double> in = Noise(300, 81), a(300), b(300);
    struct Step
    {
      // Capacity is the smallest power of two that holds the largest block so far: 3 gives 4, 5
      // gives 8, 100 gives 128 and 129 gives 256. Smaller blocks afterwards leave it as it is. The
      // blocks add up to 292, so the 300 samples suffice.
      int Block, Capacity;
    } const steps[] = {{1, 1}, {2, 2}, {3, 4}, {2, 4}, {5, 8}, {100, 128}, {129, 256}, {50, 256}};
    int at = 0;
    for (Step const& s : steps)
    {
      int const m = std::min(s.Block, 300 - at);
      for (int band = 0; band < 4; ++band)
      {
        x.ProcessOptimized(state, band, in.data() + at, a.data(), m);
        x.Process(plain[std::size_t(band)], band, in.data() + at, b.data(), m);
        for (int i = 0; i < m; ++i)
          ASSERT_NEAR(a[std::size_t(i)], b[std::size_t(i)], 1e-12) << "type " << type << " band " << band;
      }
      // The first-order types keep one running row, the others a row per band.
      EXPECT_EQ(state.Buffer.GetCount(), (type == 1 ? 1 : 4) * s.Capacity)
          << "type " << type << " after a block of " << s.Block;
      at += m;
    }
  }
}

TEST(MCrossoverGeneralized, ChannelListsRepointTheirStatesAfterMoves)
{
  double const splits[] = {250, 2500};
  MCrossoverGeneralized x;
  x.Initialize(3, splits, Rate, MCrossoverGeneralizedType::Slope48);
  std::vector<float> in = NoiseOf<float>(4 * 128, 91), out(128), expected(128);
  // The list has room for two channels inside itself. A third moves all of them to the heap, and
  // with them the slots that each state stores inside its own object.
  MStaticListC<MCrossoverGeneralized::StateOptimized<float>, 2> channels;
  // Reference states with the same input that stay at one address, so any difference comes from a
  // move.
  std::vector<MCrossoverGeneralized::StateOptimized<float>> reference(5);
  auto ownInline = [](MCrossoverGeneralized::StateOptimized<float> const& s)
  {
    auto const* data = reinterpret_cast<unsigned char const*>(s.Slots.GetData());
    auto const* self = reinterpret_cast<unsigned char const*>(&s);
    // The slot pointer must lie within the object's own bytes. A plain byte copy of the state
    // would leave it pointing at the old place.
    return s.Slots.UsesInlinePart() && data >= self && data < self + sizeof s;
  };
  auto block = [&](int index)
  {
    for (int c = 0; c < channels.GetCount(); ++c)
      for (int b = 0; b < 3; ++b)
      {
        float const* source = in.data() + 128 * index;
        x.ProcessOptimized(channels[c], b, source, out.data(), 128);
        x.ProcessOptimized(reference[std::size_t(c)], b, source, expected.data(), 128);
        ASSERT_EQ(out, expected) << "channel " << c << " band " << b << " block " << index;
      }
  };
  channels.AddEmpty();
  channels.AddEmpty();
  block(0);
  channels.AddEmpty(); // inline room to heap
  channels.AddEmpty();
  channels.AddEmpty();
  // The newly added channels have no slots until their first block, so an empty one is accepted
  // here but not after block 1.
  for (auto const& c : channels)
    EXPECT_TRUE(ownInline(c) || c.Slots.GetCount() == 0);
  block(1);
  for (auto const& c : channels)
    EXPECT_TRUE(ownInline(c));
  channels.DeleteRange(2, 4, false, true); // back into the inline room
  EXPECT_TRUE(channels.UsesInlinePart());
  for (auto const& c : channels)
    EXPECT_TRUE(ownInline(c));
  // The remaining two channels continue where their references stand; exact equality shows that
  // their filter memory survived both moves.
  block(2);
  block(3);
}

TEST(MCrossoverGeneralized, ThirtyTwoBandsInDoubleAreFlatAndAllocateNothingAfterSetUp)
{
  int const bands = 32;
  std::vector<double> splits = Geometric(bands - 1, 40, 18000);
  MCrossoverGeneralized x;
  x.Initialize(bands, splits.data(), Rate, MCrossoverGeneralizedType::Slope120);
  EXPECT_EQ(MCrossoverGeneralized::ChainScratchBytes(7), 0) << "seven bands still chain in the call's arrays";
  EXPECT_GT(MCrossoverGeneralized::ChainScratchBytes(bands), 0);
  MCrossoverGeneralized::StateOptimized<double> optimized;
  int const n = 65536, block = 512; // the response of 32 steep bands needs the length to fade
  optimized.Reserve(bands, block);
  std::vector<double> in = Impulse(n), a(static_cast<std::size_t>(block));
  std::vector<double> sumA(static_cast<std::size_t>(n), 0.0), sumB = sumA;
  std::vector<MCrossoverGeneralized::State> perBand(bands);
  // Thirty-two bands do not fit into the state, so each one claims its room before the counter
  // starts.
  for (auto& s : perBand)
    s.Reserve(bands);
  MAllocationCounter counter;
  for (int at = 0; at < n; at += block)
    for (int b = 0; b < bands; ++b)
    {
      // Both forms run over the same blocks of 512 and are summed separately, so a fault in one
      // cannot hide behind the other.
      x.Process(perBand[std::size_t(b)], b, in.data() + at, a.data(), block);
      for (int i = 0; i < block; ++i)
        sumA[std::size_t(at + i)] += a[std::size_t(i)];
      x.ProcessOptimized(optimized, b, in.data() + at, a.data(), block);
      for (int i = 0; i < block; ++i)
        sumB[std::size_t(at + i)] += a[std::size_t(i)];
    }
  EXPECT_EQ(counter.GetCount(), 0);
  for (auto const* sum : {&sumA, &sumB})
    for (double p : PowerSpectrum(*sum))
      ASSERT_NEAR(std::sqrt(p), 1.0, 1e-6) << "thirty-two bands add up to an all-pass";
}

TEST(MCrossoverGeneralized, ABypassedChannelTakesTheAllPassOfTheBandSum)
{
  // For the squared Butterworth sets the bands add up to the cascade of every split's all-pass: a channel run
  // through that cascade alone meets the same phase as the sum of its bands.
  std::vector<double> const splits = {150.0, 1200.0, 7000.0};
  int const bands = 4;
  int const n = 2048;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x)
    v = noise(random);
  for (auto type : {MCrossoverGeneralizedType::Slope24, MCrossoverGeneralizedType::Slope48,
                    MCrossoverGeneralizedType::Slope120})
  {
    MCrossoverGeneralized crossover;
    crossover.Initialize(bands, splits.data(), Rate, type);
    std::vector<float> sum(static_cast<std::size_t>(n), 0.0f);
    std::vector<float> band(static_cast<std::size_t>(n));
    // One state serves all four bands, each of which gets the whole signal in a single call.
    MCrossoverGeneralized::State split;
    for (int b = 0; b < bands; ++b)
    {
      crossover.Process(split, b, x.data(), band.data(), n);
      for (int j = 0; j < n; ++j)
        sum[std::size_t(j)] += band[std::size_t(j)];
    }
    // The bypassed channel in two halves, for every slot a channel may have.
    for (int slot : {0, 1, 3, 9})
    {
      MCrossoverGeneralized::State bypassed;
      std::vector<float> y = x;
      // Works in place in two calls on one state, so the second half is right only if the filter
      // memory carries over. Slot 9 lies beyond the band count and must work too.
      crossover.ProcessBypassed<float>(bypassed, slot, y.data(), y.data(), n / 2);
      crossover.ProcessBypassed<float>(bypassed, slot, y.data() + n / 2, y.data() + n / 2, n / 2);
      double worst = 0.0;
      for (int j = 0; j < n; ++j)
        worst = std::max(worst, double(std::fabs(y[std::size_t(j)] - sum[std::size_t(j)])));
      EXPECT_LT(worst, 1e-4) << int(type) << " slot " << slot;
    }
  }
  // First-order splits have no all-pass: the channel is copied.
  MCrossoverGeneralized first;
  first.Initialize(bands, splits.data(), Rate, MCrossoverGeneralizedType::FirstOrderB);
  MCrossoverGeneralized::State state;
  // The value 3 lies outside the noise range, so any sample left unwritten would differ from x.
  std::vector<float> y(static_cast<std::size_t>(n), 3.0f);
  first.ProcessBypassed<float>(state, 0, x.data(), y.data(), n);
  EXPECT_EQ(y, x);
}
