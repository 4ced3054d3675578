// Gaussian smoothing: the kernel, the direct and FFT paths against scipy's Gaussian filter (edge-repeated and
// wrapped), the running maximum, and the width bank driven by its envelope.

#include "audio/spectral/MSmoothingGauss.h"
#include "audio/SignalToolsOracle.h"
#include "support/MAllocationCounter.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/events/MRealtimeThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
  // Repeatable test input: two sinusoids of unrelated periods plus a sawtooth-like term that
  // repeats every 13 samples, so the signal has both slow and abrupt changes. The product i · 7919
  // must fit an int, which limits n to about 271000.
  std::vector<float> Spectrum(int n)
  {
    // The static_cast matters: x(std::size_t(n)) would be parsed as the declaration of a function
    // taking a parameter n.
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(std::sin(i * 0.37) + 0.5 * std::cos(i * 0.051) + ((i * 7919) % 13) / 13.0);
    return x;
  }

  // Returns the largest absolute difference. The loop runs over a and indexes b with the same i,
  // so b must be at least as long; the caller asserts equal sizes first.
  double LargestDifference(std::vector<float> const& a, std::vector<double> const& b)
  {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      d = std::max(d, std::fabs(double(a[i]) - b[i]));
    return d;
  }
} // namespace

TEST(MSmoothingGauss, KernelTapsAndPassThrough)
{
  MSmoothingGauss<float> two(2);
  ASSERT_EQ(two.GetRadius(), 2);
  // Tap k is exp(−(2k/width)²) before scaling, so width 2 gives e⁻¹ and e⁻⁴ on each side of 1,
  // with a sum of about 1.772. The stored taps are divided by this sum, while GetKernelSum returns
  // the sum itself.
  double const t1 = std::exp(-1.0), t2 = std::exp(-4.0), sum = 1 + 2 * (t1 + t2);
  float const expected[5] = {float(t2 / sum), float(t1 / sum), float(1 / sum), float(t1 / sum), float(t2 / sum)};
  for (int i = 0; i < 5; ++i)
    EXPECT_FLOAT_EQ(two.GetKernel()[i], expected[i]) << i;
  EXPECT_NEAR(two.GetKernelSum(), sum, 1e-12);

  std::vector<float> const x = Spectrum(50);
  // A width of 1 or less, including zero and negative values, copies the input exactly in all
  // three methods; hence the comparison with EXPECT_EQ and no tolerance.
  for (double width : {1.0, 0.5, 0.0, -3.0})
  {
    MSmoothingGauss<float> s(1);
    s.Initialize(width, 0);
    std::vector<float> a(50), b(50), c(50);
    s.ProcessSamples(x.data(), a.data(), 50, true);
    s.ProcessMaximized(x.data(), b.data(), 50);
    // ProcessWrapped takes the output first and the input second, the reverse of ProcessSamples
    // and ProcessMaximized.
    s.ProcessWrapped(c.data(), x.data(), 50, true);
    EXPECT_EQ(a, x) << width;
    EXPECT_EQ(b, x) << width;
    EXPECT_EQ(c, x) << width;
  }
}

TEST(MSmoothingGauss, FlatnessOneIsABoxAndConstantsStayConstant)
{
  MSmoothingGauss<float> box(1);
  // The second argument is the flatness: at 1 all 2·3 + 1 taps are equal, and at 0, as in the
  // other tests, the kernel is the plain Gaussian.
  box.Initialize(3, 1.0);
  for (int i = 0; i < 7; ++i)
    EXPECT_FLOAT_EQ(box.GetKernel()[i], 1.0f / 7) << i;
  std::vector<float> const x = Spectrum(40);
  std::vector<float> y(40);
  box.ProcessSamples(x.data(), y.data(), 40, false);
  for (int j = 0; j < 40; ++j)
  {
    double sum = 0;
    // Clamping the index repeats the edge sample: for j = 0 the sum is 4·x[0] + x[1] + x[2] +
    // x[3].
    for (int k = -3; k <= 3; ++k)
      sum += x[std::size_t(std::clamp(j + k, 0, 39))];
    ASSERT_NEAR(y[std::size_t(j)], sum / 7, 1e-6) << j;
  }
  // Width 5 convolves directly and width 40 takes the FFT path. The averages keep the constant
  // because the taps sum to 1; the running maximum keeps it because its centre tap is 1 and the
  // others are smaller.
  for (double width : {5.0, 40.0})
  {
    MSmoothingGauss<float> s(1);
    s.Initialize(width, 0);
    std::vector<float> c(300, 0.625f), a(300), m(300);
    s.ProcessSamples(c.data(), a.data(), 300, true);
    s.ProcessMaximized(c.data(), m.data(), 300);
    for (int j = 0; j < 300; ++j)
    {
      ASSERT_NEAR(a[std::size_t(j)], 0.625f, 1e-6) << width;
      ASSERT_NEAR(m[std::size_t(j)], 0.625f, 1e-6) << width;
    }
  }
}

TEST(MSmoothingGauss, MatchesScipysGaussianFilter)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  int const n = 333;
  std::vector<float> const x = Spectrum(n);
  // The widths straddle the switch to the FFT: 30 has radius 30 and still convolves directly with
  // the flag set, while 30.5 rounds up to radius 31. In scipy's terms the kernel exp(−(2k/width)²)
  // has sigma = width / (2√2), so width 2 is a sigma of about 0.707.
  for (double width : {2.0, 7.3, 30.0, 30.5, 48.0})
    for (bool wrapped : {false, true})
      for (bool fft : {false, true})
      {
        MSmoothingGauss<float> s(1);
        s.Initialize(width, 0);
        std::vector<float> y(static_cast<std::size_t>(n));
        if (wrapped)
          s.ProcessWrapped(y.data(), x.data(), n, fft);
        else
          s.ProcessSamples(x.data(), y.data(), n, fft);
        std::string request = "{\"kind\":\"gauss\",\"width\":" + SignalToolsOracle::Number(width) +
                              ",\"radius\":" + std::to_string(s.GetRadius()) + ",\"mode\":\"" +
                              (wrapped ? "wrap" : "nearest") + "\",\"x\":" + SignalToolsOracle::Array(x) + "}";
        std::vector<double> expected = SignalToolsOracle::Run(request);
        ASSERT_EQ(expected.size(), x.size());
        EXPECT_LT(LargestDifference(y, expected), 5e-6)
            << "width " << width << (wrapped ? " wrapped" : "") << (fft ? " fft" : "");
      }
}

TEST(MSmoothingGauss, FFTPathFromRadius31EqualsTheDirectPath)
{
  std::vector<float> const x = Spectrum(1000);
  MSmoothingGauss<float> s(1);
  s.Initialize(30, 0);
  // The output is discarded; the temporary vector lives until the end of the statement, long
  // enough for the call.
  s.ProcessSamples(x.data(), std::vector<float>(1000).data(), 1000, true);
  EXPECT_EQ(s.GetPreparedFFTLength(), 0) << "radius 30 convolves directly";
  s.Initialize(30.5, 0);
  ASSERT_EQ(s.GetRadius(), 31);
  std::vector<float> direct(1000), viaFFT(1000);
  s.ProcessSamples(x.data(), direct.data(), 1000, false);
  s.InitializeFFT(1000, true);
  EXPECT_EQ(s.GetPreparedFFTLength(), 2048); // 1000 + 62 padded to a power of two
  {
    // The counter covers this block alone. Both buffers and the FFT plan exist before it starts,
    // so an allocation counted here comes from the smoothing call itself.
    MAllocationCounter counter;
    s.ProcessSamples(x.data(), viaFFT.data(), 1000, true);
    EXPECT_EQ(counter.GetCount(), 0) << "planned at set-up";
  }
  for (int i = 0; i < 1000; ++i)
    ASSERT_NEAR(viaFFT[std::size_t(i)], direct[std::size_t(i)], 2e-6) << i;
  // In place.
  std::vector<float> y = x;
  // The reference was computed from the untouched x, so a result that read samples already
  // overwritten in y would differ from it.
  s.ProcessSamples(y.data(), y.data(), 1000, true);
  for (int i = 0; i < 1000; ++i)
    ASSERT_NEAR(y[std::size_t(i)], direct[std::size_t(i)], 2e-6) << i;
}

TEST(MSmoothingGauss, WrappedEqualsOrdinarySmoothingOfTheRepeatedArray)
{
  int const n = 64;
  std::vector<float> const x = Spectrum(n);
  std::vector<float> triple;
  for (int r = 0; r < 3; ++r)
    triple.insert(triple.end(), x.begin(), x.end());
  // The comparison uses the middle copy. Its neighbours on both sides lie inside the tripled array
  // because the radius, at most 35, is below 64, so the repeated edge samples of the ordinary path
  // never reach it.
  for (double width : {6.0, 35.0})
  {
    MSmoothingGauss<float> s(1);
    s.Initialize(width, 0);
    std::vector<float> wrapped(static_cast<std::size_t>(n)), ordinary(triple.size());
    s.ProcessWrapped(wrapped.data(), x.data(), n, true);
    s.ProcessSamples(triple.data(), ordinary.data(), int(triple.size()), false);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(wrapped[std::size_t(i)], ordinary[std::size_t(n + i)], 3e-6) << width << " at " << i;
  }
}

TEST(MSmoothingGauss, MaximizedSmoothingOfAPeakGivesTheUnnormalisedTaps)
{
  int const n = 41, peak = 20;
  std::vector<float> x(std::size_t(n), 0.0f), y(static_cast<std::size_t>(n));
  x[std::size_t(peak)] = 1.0f;
  MSmoothingGauss<float> s(1);
  s.Initialize(6, 0);
  s.ProcessMaximized(x.data(), y.data(), n);
  for (int j = 0; j < n; ++j)
  {
    int const k = std::abs(j - peak);
    // Here the taps are not divided by their sum, so a lone peak keeps its height of 1: 3 samples
    // away the value is e⁻¹ = 0.368, 6 away e⁻⁴ = 0.018, and beyond the radius 0.
    double const t = k <= 6 ? std::exp(-std::pow(2.0 * k / 6, 2.0)) : 0.0;
    ASSERT_NEAR(y[std::size_t(j)], t, 1e-6) << j;
  }
}

TEST(MSmoothingGaussVariable, BankWidthsAndEnvelopeSelection)
{
  MSmoothingGaussVariable<float> v;
  v.Initialize(2, 16);
  ASSERT_EQ(v.GetSmootherCount(), 4);
  // The widths grow with the square of the index, 2 + 14·(i/3)²: for i = 1 that is 2 + 14/9 = 3.56
  // and for i = 2 it is 2 + 56/9 = 8.22.
  double const widths[4] = {2, 3.56, 8.22, 16};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(v.GetSmoother(i).GetWidth(), widths[i], 0.005) << i;

  MSmoothingGaussVariable<float> none;
  // A range that never exceeds width 1 needs no smoothers, and the empty bank then copies its
  // input.
  none.Initialize(1, 1);
  EXPECT_EQ(none.GetSmootherCount(), 0);
  std::vector<float> const x = Spectrum(200);
  std::vector<float> y(200);
  none.ProcessSamples(x.data(), y.data(), 200, true);
  EXPECT_EQ(y, x);

  // A flat envelope at y selects index 3·y² everywhere: y = 1 gives the widest smoother, y = √(1/3) the second,
  // and y = √(1.5/3) the mean of the second and third.
  struct Case
  {
    double level;
    int lower;
    double fraction;
  };
  for (Case c : {Case{1.0, 3, 0.0}, Case{std::sqrt(1.0 / 3), 1, 0.0}, Case{std::sqrt(1.5 / 3), 1, 0.5}})
  {
    MSmoothingGaussVariable<float> s;
    s.Initialize(2, 16);
    s.WidthEnvelope.AddEnvelopePoints(c.level, c.level);
    s.WidthEnvelope.Bump();
    std::vector<float> out(200), a(200), b(200);
    s.ProcessSamples(x.data(), out.data(), 200, true);
    s.GetSmoother(c.lower).ProcessSamples(x.data(), a.data(), 200, true);
    // The widest smoother has no upper neighbour. Vector b then stays zero and goes unused, as the
    // fraction of that case is 0.
    if (c.lower + 1 < 4)
      s.GetSmoother(c.lower + 1).ProcessSamples(x.data(), b.data(), 200, true);
    for (int j = 0; j < 200; ++j)
    {
      // Between two smoothers the outputs are blended, not the widths: index 1.5 gives the mean of
      // the results at 3.56 and 8.22. The tolerance also absorbs the rounding of 3·y² when y comes
      // from a square root.
      double expected = c.fraction == 0 ? a[std::size_t(j)] : a[std::size_t(j)] + c.fraction * (b[std::size_t(j)] - a[std::size_t(j)]);
      ASSERT_NEAR(out[std::size_t(j)], expected, 1e-5) << c.level << " at " << j;
    }
  }
}

TEST(MSmoothingGauss, ANewPlanOnARealTimeThreadFailsTheDebugChecks)
{
#if VH_DEBUG_CHECKS
  // A static can be used in the lambda without a capture. It keeps its value between runs of the
  // test in one process, hence the separate reset.
  static int failures;
  failures = 0;
  MDebugCheckHook previous = MSetDebugCheckHook([](char const*) { ++failures; });
  {
    MSmoothingGauss<float> planned(40);
    planned.InitializeFFT(3000, true); // at set-up: no complaint
    EXPECT_EQ(failures, 0);
    // From here to the end of the block the thread counts as real-time. The first plan is made
    // before this line, so the same call is accepted there and reported below.
    MRealtimeThread::Scope realtime;
    MSmoothingGauss<float> late(40);
    late.InitializeFFT(5000, true);
  }
  // The old hook returns only after the block has closed, so the smoothers are also destroyed
  // under the counting hook. The number of reports per plan is not fixed, so one is enough.
  MSetDebugCheckHook(previous);
  EXPECT_GE(failures, 1);
#else
  GTEST_SKIP() << "debug checks are off in this build";
#endif
}
