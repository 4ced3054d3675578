// Bus arrays, the transient detector and the double-precision FIR filter by FFT: pointer layout and reuse of the
// block, detection of onsets and steady levels, exact convolution against numpy, latency and short filters.
#include "audio/filters/MFIR.h"
#include "audio/spectral/MArrayOfBusses.h"
#include "audio/spectral/MTransientDetector.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using MOracleFormat::FromRawBytes;
using MOracleFormat::RawBytes;

TEST(MArrayOfBusses, PointerLayoutAndReuse)
{
  MArrayOfBussesT<float, 8> a;
  a.SetBusCountIfLower(3, 2, 4, 100);
  ASSERT_EQ(a.GetPointerCount(), 12);
  float const* base = a.GetData();
  int const present[] = {0, 1, 4, 5, 8, 9};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(a.GetChannel(present[k]), base + 100 * k) << present[k];
  for (int k : {2, 3, 6, 7, 10, 11})
    EXPECT_EQ(a.GetChannel(k), nullptr) << k;
  a.GetChannel(9)[99] = 1; // the last sample is ours

  MAllocationCounter counter;
  a.SetBusCountIfLower(3, 2, 4, 50);
  EXPECT_EQ(counter.GetCount(), 0) << "a shorter block keeps the storage";
  EXPECT_EQ(a.GetData(), base);
  EXPECT_EQ(a.GetSampleCapacity(), 100);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(a.GetChannel(present[k]), base + 50 * k);

  a.SetBusCountIfLower(3, 2, 4, 200);
  EXPECT_EQ(a.GetSampleCapacity(), 200);
  EXPECT_EQ(a.GetChannel(5), a.GetData() + 600);
  a.GetChannel(9)[199] = 1;

  a.SetCount(3, 10);
  EXPECT_EQ(a.GetBusCount(), 1);
  EXPECT_EQ(a.GetStride(), 3);
  EXPECT_EQ(a.GetChannel(2), a.GetData() + 20);
}

TEST(MTransientDetector, SetUpFromTheWindowTime)
{
  MTransientDetector d;
  EXPECT_EQ(d.Time, 0.01);
  d.Initialize(44100);
  EXPECT_DOUBLE_EQ(d.Sensitivity, 1.0);
  EXPECT_EQ(d.LevelWindow.GetWindowSize(), 441);
  EXPECT_EQ(d.SmoothWindow.GetWindowSize(), 441);
  EXPECT_NEAR(d.Limit, 7.6e-3, 1e-4);
  d.Time = 0.05;
  d.Initialize(48000);
  EXPECT_EQ(d.SmoothWindow.GetWindowSize(), 2400);
  EXPECT_NEAR(d.Limit, 3.9e-3, 1e-4);
  d.Time = 0.001;
  d.Initialize(48000);
  EXPECT_EQ(d.LevelWindow.GetWindowSize(), 480) << "the level window is at least 10 ms";
  EXPECT_EQ(d.SmoothWindow.GetWindowSize(), 48);
}

TEST(MTransientDetector, StepsRisesFallsAndConstants)
{
  int const n = 4000;
  std::vector<float> step(n, 0.0f), fall(n, 0.5f), out(n);
  for (int i = 1000; i < n; ++i)
    step[std::size_t(i)] = 0.5f;
  for (int i = 1000; i < n; ++i)
    fall[std::size_t(i)] = 0.0f;
  {
    MTransientDetector d;
    d.Initialize(44100);
    d.ProcessSamples<0>(step.data(), out.data(), n, false);
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(out[std::size_t(i)], 0.0f) << "silence";
    EXPECT_EQ(out[1000], 1.0f) << "onset against the floor";
    EXPECT_EQ(out[n - 1], 0.0f) << "settled";
    EXPECT_NEAR(d.Level, std::sqrt(0.5), 1e-6);
  }
  {
    MTransientDetector d;
    d.Initialize(44100);
    d.ProcessSamples<0>(fall.data(), out.data(), n, false);
    for (int i = 1000; i < n; ++i)
      ASSERT_EQ(out[std::size_t(i)], 0.0f) << "a fall is no rise";
    EXPECT_EQ(out[900], 0.0f) << "constant input once both windows are full";
  }
  {
    MTransientDetector d;
    d.Initialize(44100);
    d.ProcessSamples<1>(fall.data(), out.data(), n, false);
    float peak = 0;
    for (int i = 1000; i < n; ++i)
      peak = std::max(peak, out[std::size_t(i)]);
    EXPECT_GT(peak, 0.03f) << "the symmetric form reports the fall";
    EXPECT_EQ(out[n - 1], 0.0f);
  }
  {
    MTransientDetector d;
    d.Initialize(44100);
    std::vector<float> in = step;
    d.ProcessSamples<0>(in.data(), in.data(), n, true);
    EXPECT_EQ(in[1000], 0.5f) << "multiply: the input scaled by the detection";
    EXPECT_EQ(in[n - 1], 0.0f);
  }
  {
    MTransientDetector d; // never initialised: no limit, no detection, no NaN
    d.ProcessSamples<0>(step.data(), out.data(), n, false);
    EXPECT_EQ(out[1000], 0.0f);
  }
}

namespace
{
  /// Within 1e-6 of the input's scale (the output is a value in 0..1, times the input when multiplied): the grouped
  /// running sums move results at rounding only, a lost or doubled value moves them by its size.
  bool Near(float got, double expected, double scale)
  {
    if (std::isnan(expected))
      return std::isnan(got);
    if (std::isinf(expected))
      return double(got) == expected;
    return std::fabs(double(got) - expected) <= 1e-6 * scale;
  }

  /// The window sums after blocks, against the one-at-a-time sums: within 1e-12 of the largest sum a window can
  /// hold (its size times the largest value pushed, `peak` for the levels, its root for the smoothed roots).
  void ExpectSumsNear(MTransientDetector const& d, MTransientDetector const& model, double peak)
  {
    EXPECT_NEAR(d.LevelWindow.GetSum(), model.LevelWindow.GetSum(),
                1e-12 * peak * double(d.LevelWindow.GetWindowSize()));
    EXPECT_NEAR(d.SmoothWindow.GetSum(), model.SmoothWindow.GetSum(),
                1e-12 * std::sqrt(peak) * double(d.SmoothWindow.GetWindowSize()));
  }
}

// Over blocks of many lengths (inside and across the detector's chunks) the output against numpy's float64 model of
// the detector (tests/audio/dynamics_oracle.py transient), within 1e-6 of the input's scale: bursts of squared noise
// whose quiet stretches follow levels 300 times louder (where the running sums cancel most), both forms, with and
// without the input factor.
TEST(MTransientDetector, BlocksFollowTheNumPyModel)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  int const n = 6000;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> in(n);
  for (int i = 0; i < n; ++i)
  {
    float const x = value(random) * ((i / 300) % 2 ? 0.9f : 0.05f);
    in[std::size_t(i)] = x * x;
  }
  for (int symmetric : {0, 1})
  {
    MTransientDetector probe;
    probe.Initialize(48000);
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("transient").Argument(std::to_string(probe.LevelWindow.GetWindowSize()));
    oracle.Argument(std::to_string(probe.SmoothWindow.GetWindowSize()));
    oracle.Argument(MOracleFormat::HexFloat(probe.Sensitivity)).Argument(MOracleFormat::HexFloat(probe.Limit));
    oracle.Argument(std::to_string(symmetric)).FileArgument(RawBytes(in));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> const w = FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(w.size(), in.size());
    for (bool multiply : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "symmetric " << symmetric << ", multiply " << multiply);
      MTransientDetector d;
      d.Initialize(48000);
      std::vector<float> out(n);
      int const lengths[] = {1, 63, 64, 65, 200, 7, 128, 1000, 256, 3};
      for (int at = 0, k = 0; at < n; ++k)
      {
        int const length = std::min(lengths[k % 10], n - at);
        if (symmetric)
          d.ProcessSamples<1>(in.data() + at, out.data() + at, length, multiply);
        else
          d.ProcessSamples<0>(in.data() + at, out.data() + at, length, multiply);
        at += length;
      }
      int rising = 0;
      for (int i = 0; i < n; ++i)
      {
        std::size_t const j = std::size_t(i);
        double const x = double(in[j]);
        ASSERT_TRUE(Near(out[j], multiply ? w[j] * x : w[j], multiply ? x : 1.0)) << i << ": " << out[j];
        rising += w[j] > 0.01 ? 1 : 0;
      }
      EXPECT_GT(rising, 100) << "the bursts' onsets are detected";
    }
  }
}

// Over windows from one value to thousands (so the two windows' sums run one chunk apart over rings that wrap inside
// a chunk), in place and aside, and with a NaN and infinities in the input (the recount path): blocks against one
// sample a call (no groups), within 1e-6 of the input's scale, NaN where those give NaN, the rings at the same place.
TEST(MTransientDetector, EveryWindowSizeFollowsTheOneSampleSteps)
{
  int const n = 2500;
  std::mt19937 random(8);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> clean(n);
  for (int i = 0; i < n; ++i)
  {
    float const x = value(random) * ((i / 250) % 2 ? 0.9f : 0.05f);
    clean[std::size_t(i)] = x * x;
  }
  std::vector<float> broken = clean;
  broken[700] = std::numeric_limits<float>::quiet_NaN();
  broken[1500] = std::numeric_limits<float>::infinity();
  struct Window
  {
    double rate, time;
  } const windows[] = {{100, 0.01}, {300, 0.01}, {6400, 0.01}, {48000, 0.0001}, {48000, 0.01}, {44100, 0.05}};
  int const lengths[] = {256, 1, 63, 64, 65, 130, 7, 1000};
  for (Window const& w : windows)
    for (bool finite : {true, false})
      for (bool inPlace : {false, true})
      {
        SCOPED_TRACE(testing::Message() << "rate " << w.rate << ", time " << w.time << (finite ? "" : ", NaN")
                                        << (inPlace ? ", in place" : ""));
        std::vector<float> const& in = finite ? clean : broken;
        MTransientDetector d, model;
        d.Time = model.Time = w.time;
        d.Initialize(w.rate);
        model.Initialize(w.rate);
        std::vector<float> out(in.size()), expected(in.size()), work = in;
        for (int i = 0; i < n; ++i)
          model.ProcessSamples<1>(in.data() + i, expected.data() + i, 1, true);
        for (int at = 0, k = 0; at < n; ++k)
        {
          int const length = std::min(lengths[k % 8], n - at);
          if (inPlace)
            d.ProcessSamples<1>(work.data() + at, work.data() + at, length, true);
          else
            d.ProcessSamples<1>(in.data() + at, out.data() + at, length, true);
          at += length;
        }
        std::vector<float> const& got = inPlace ? work : out;
        for (int i = 0; i < n; ++i)
        {
          std::size_t const j = std::size_t(i);
          ASSERT_TRUE(Near(got[j], double(expected[j]), std::isfinite(in[j]) ? double(in[j]) : 1.0)) << i;
        }
        EXPECT_TRUE(Near(float(d.Level), model.Level, 1.0));
        EXPECT_EQ(d.LevelWindow.GetIndex(), model.LevelWindow.GetIndex());
        EXPECT_EQ(d.SmoothWindow.GetIndex(), model.SmoothWindow.GetIndex());
        if (finite)
          ExpectSumsNear(d, model, 0.81);
        else if (w.rate * (std::max(w.time, 0.01) + w.time) < n - 1500 - 100)
        {
          // Once the infinity has left both windows the sums are recounted, so the last values are finite again
          // (a non-finite input taken for finite would keep them NaN here and in the model alike).
          for (int i = n - 100; i < n; ++i)
            ASSERT_TRUE(std::isfinite(got[std::size_t(i)])) << i;
        }
      }
}

namespace
{
  std::vector<double> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> x(std::size_t(n), 0.0);
    for (double& v : x)
      v = value(random);
    return x;
  }
} // namespace

TEST(MFIRFFTDouble, FFTSizeAndLatencyFromTheTapCount)
{
  struct Case
  {
    int taps;
    int size;
  };
  for (Case c : {Case{513, 1024}, Case{512, 1024}, Case{2, 2}, Case{1, 2}, Case{0, 2}, Case{3, 4}, Case{4, 8}})
  {
    MFIRFFT<double> f;
    f.SetTapCount(c.taps);
    f.InitializeFFT();
    EXPECT_EQ(f.GetFFTSize(), c.size) << c.taps;
    EXPECT_EQ(f.GetLatency(), c.size / 2) << c.taps;
  }
}

TEST(MFIRFFTDouble, UnitFirstTapDelaysByHalfTheFFTSize)
{
  for (int taps : {1, 2, 5, 513})
  {
    MFIRFFT<double> f;
    f.SetTapCount(taps);
    f.GetTaps()[0] = 1;
    f.InitializeFFT();
    int const latency = f.GetLatency();
    MFIRFFT<double>::StateFFT state;
    std::vector<double> x = Noise(3000, 3), y(3000);
    for (int i = 0; i < 3000; ++i) // one sample at a time: output from the first call on
      f.ProcessSamplesFFT(state, x.data() + i, y.data() + i, 1);
    for (int i = 0; i < 3000; ++i)
      ASSERT_NEAR(y[std::size_t(i)], i < latency ? 0.0 : x[std::size_t(i - latency)], 1e-12) << taps << " " << i;
  }
}

TEST(MFIRFFTDouble, ConvolutionMatchesNumpyInAnyBlocksWithoutAllocation)
{
  for (int taps : {1024, 37})
  {
    MFIRFFT<double> f;
    f.SetTapCount(taps);
    std::vector<double> h = Noise(taps, unsigned(taps));
    for (int i = 0; i < taps; ++i)
      f.GetTaps()[i] = h[std::size_t(i)];
    f.InitializeFFT();
    MFIRFFT<double>::StateFFT state;
    f.Reserve(state, 4096);
    int const total = 12000;
    std::vector<double> x = Noise(total, 9), y(total);
    std::vector<int> const lengths{1, 4096, 17, 1000, 0, 333};
    {
      MAllocationCounter counter;
      int done = 0;
      for (std::size_t k = 0; done < total; ++k)
      {
        int n = std::min(lengths[k % lengths.size()], total - done);
        f.ProcessSamplesFFT(state, x.data() + done, y.data() + done, n);
        done += n;
      }
      EXPECT_EQ(counter.GetCount(), 0) << taps;
    }
    std::vector<double> both = h;
    both.insert(both.end(), x.begin(), x.end());
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    oracle.Argument("convolve").Argument(std::to_string(taps)).FileArgument(RawBytes(both));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    int const latency = f.GetLatency();
    for (int i = 0; i < total; ++i)
      ASSERT_NEAR(y[std::size_t(i)], i < latency ? 0.0 : expected[std::size_t(i - latency)], 1e-11) << taps << " " << i;
  }
}
