// Moving average and running maximum: the worked sequences, window changes and poisoned sums.
#include "audio/dynamics/MRMS.h"

#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

TEST(MRMS, MovingAverageOfAStep)
{
  MRMS rms;
  rms.SetWindowSize(4.9);
  EXPECT_EQ(rms.GetWindowSize(), 4);
  std::vector<float> x = {1, 1, 1, 1, 0, 0}, out(6);
  rms.ProcessSamplesLinear(x.data(), out.data(), 6);
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f}));

  // The same truncated length keeps the history; another clears it.
  rms.SetWindowSize(4.2);
  float one = 0, result = 0;
  rms.ProcessSamplesLinear(&one, &result, 1);
  EXPECT_EQ(result, 0.25f);
  rms.SetWindowSize(3);
  EXPECT_EQ(rms.GetSum(), 0.0);
  EXPECT_EQ(rms.GetIndex(), 0);

  // In place, with N = 1: the input, negatives as 0.
  rms.SetWindowSize(0.5);
  EXPECT_EQ(rms.GetWindowSize(), 1);
  std::vector<float> y = {2, -1, 3};
  rms.ProcessSamplesLinear(y.data(), y.data(), 3);
  EXPECT_EQ(y, (std::vector<float>{2, 0, 3}));
}

TEST(MRMS, WritingAWholeWindowReplacesIt)
{
  MRMS rms;
  rms.SetWindowSize(20); // beyond the inline room
  std::vector<float> x(30);
  for (int i = 0; i < 30; ++i)
    x[std::size_t(i)] = float(i);
  rms.WriteSamplesLinear(x.data(), 5);
  EXPECT_EQ(rms.GetIndex(), 5);
  rms.WriteSamplesLinear(x.data(), 30);
  EXPECT_EQ(rms.GetIndex(), 0);
  EXPECT_EQ(rms.GetSum(), double((10 + 29) * 20 / 2));
  rms.Reset();
  EXPECT_EQ(rms.GetSum(), 0.0);
  rms.Clear();
  EXPECT_EQ(rms.GetWindowSize(), 0);
}

// A NaN or infinity would stay in the running sum for good; the sum is recomputed from the window instead, so the
// average recovers once the value has left it.
TEST(MRMS, NonFiniteInputsLeaveTheWindow)
{
  MRMS rms;
  rms.SetWindowSize(4);
  std::vector<float> x = {1, std::numeric_limits<float>::quiet_NaN(), 1, 1, 1, 1, 1, 1};
  std::vector<float> out(8);
  rms.ProcessSamplesLinear(x.data(), out.data(), 8);
  EXPECT_TRUE(std::isnan(out[4])) << "the window holds the NaN";
  EXPECT_EQ(out[5], 1.0f) << "recounted once it has left";
  std::vector<float> inf = {std::numeric_limits<float>::infinity(), 2, 2, 2, 2};
  for (float v : inf)
    rms.ProcessSamplesLinear(&v, out.data(), 1);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_TRUE(std::isfinite(rms.GetSum()));

  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  for (int i = 0; i < 100; ++i)
    rms.ProcessSamplesLinear(inf.data(), out.data(), 5);
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MRunningMaximum, SlidingMaximumOfTheWindow)
{
  MRunningMaximumT<float> maximum;
  maximum.SetWindowSize(3, false);
  std::vector<float> results;
  for (float v : {1.0f, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f})
    results.push_back(maximum.Process(v));
  EXPECT_EQ(results, (std::vector<float>{1, 3, 3, 3, 2, 1}));

  maximum.SetWindowSize(3, true);
  EXPECT_EQ(maximum.Process(-5), -5.0f) << "the initial zero slot is dropped";

  maximum.SetWindowSize(1, false);
  for (float v : {4.0f, -2.0f, 7.0f})
    EXPECT_EQ(maximum.Process(v), v);

  // Random traffic against a plain maximum over the last W values.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-20, 20);
  for (int w : {2, 5, 64})
  {
    maximum.SetWindowSize(w, false);
    std::deque<float> window;
    for (int i = 0; i < 2000; ++i)
    {
      auto v = float(value(random));
      window.push_back(v);
      if (int(window.size()) > w)
        window.pop_front();
      float expected = window.front();
      for (float x : window)
        expected = std::max(expected, x);
      if (int(window.size()) < w)
        expected = std::max(expected, 0.0f); // the zeros of the reset
      if (i == 0)
        expected = v;
      ASSERT_EQ(maximum.Process(v), expected) << "W " << w << " at " << i;
    }
  }
}

TEST(MRMS, SmallerWindowsKeepTheirStorage)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MRMS rms;
  MRunningMaximumT<float> maximum;
  rms.Reserve(1000);
  maximum.Reserve(1000);
  EXPECT_GE(rms.GetCapacity(), 1000);
  EXPECT_GE(maximum.GetCapacity(), 1000);
  std::vector<float> x(64, 0.5f);
  {
    MAllocationCounter counter;
    for (int size : {1000, 10, 999, 1, 500})
    {
      rms.SetWindowSize(size);
      maximum.SetWindowSize(size, false);
      EXPECT_EQ(rms.GetWindowSize(), size);
      EXPECT_EQ(maximum.GetWindowSize(), size);
      rms.ProcessSamplesLinear(x.data(), x.data(), 64);
      for (float v : x)
        maximum.Process(v);
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  // The window after a shrink averages only its own values.
  rms.SetWindowSize(4);
  std::vector<float> ones = {1, 1, 1, 1};
  rms.ProcessSamplesLinear(ones.data(), ones.data(), 4);
  EXPECT_FLOAT_EQ(ones[3], 1.0f);
  EXPECT_FLOAT_EQ(ones[0], 0.25f);
  rms.SetWindowSize(2000);
  EXPECT_GE(rms.GetCapacity(), 2000);
}

// A block of pushes gives the sums of one push at a time bit for bit, through an infinity and a NaN that poison and
// leave the window, across the ring's wrap and over several blocks.
TEST(MRMS, PushSumsEqualsOnePushAtATime)
{
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0, 1);
  std::vector<float> x(500);
  for (float& v : x)
    v = value(random);
  x[40] = std::numeric_limits<float>::infinity();
  x[200] = std::numeric_limits<float>::quiet_NaN();
  MRMS block, single;
  block.SetWindowSize(37);
  single.SetWindowSize(37);
  std::vector<double> sums(x.size());
  for (std::size_t at = 0; at < x.size(); at += 100)
    block.PushSums(x.data() + at, sums.data() + at, 100);
  for (std::size_t i = 0; i < x.size(); ++i)
  {
    double const expected = single.PushOne(x[i]);
    if (std::isnan(expected))
    {
      ASSERT_TRUE(std::isnan(sums[i])) << i;
    }
    else
    {
      ASSERT_EQ(sums[i], expected) << i;
    }
  }
  EXPECT_EQ(block.GetSum(), single.GetSum());
  EXPECT_EQ(block.GetIndex(), single.GetIndex());
  EXPECT_TRUE(std::isfinite(block.GetSum()));
}

// The block forms against pushes one at a time over windows shorter and longer than the blocks, blocks that wrap the
// ring, and input with and without a NaN and an infinity (the recount path): the sums and the split push
// (differences, the caller's sum, for finite input) bit for bit; the linear average in place and aside, whose
// running sum takes four values a step, within a float's rounding of the value plus 1e-12 of the largest input, NaN
// where one push at a time gives NaN; its root form (one pass) bit for bit the square root of that average.
TEST(MRMS, BlockFormsEqualOnePushAtATimeForEveryWindowAndBlock)
{
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-0.01f, 1);
  std::vector<float> clean(2000);
  for (float& v : clean)
    v = value(random);
  std::vector<float> broken = clean;
  broken[300] = std::numeric_limits<float>::quiet_NaN();
  broken[900] = std::numeric_limits<float>::infinity();
  broken[905] = -std::numeric_limits<float>::infinity();
  int const lengths[] = {1, 5, 64, 100, 256, 1000, 3};
  auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  auto near = [&same](double a, double b, double tolerance)
  { return std::isfinite(b) ? std::fabs(a - b) <= tolerance : same(b, a); };
  for (int size : {1, 3, 37, 64, 480})
    for (bool finite : {true, false})
    {
      SCOPED_TRACE(testing::Message() << "window " << size << (finite ? ", finite" : ", NaN and infinities"));
      std::vector<float> const& x = finite ? clean : broken;
      int const n = int(x.size());
      MRMS single, sums, linear, inPlace, split, root, rootInPlace;
      for (MRMS* r : {&single, &sums, &linear, &inPlace, &split, &root, &rootInPlace})
        r->SetWindowSize(size);
      std::vector<double> expected(x.size()), got(x.size()), differences(x.size());
      std::vector<float> average(x.size()), averageExpected(x.size()), y = x, rooted(x.size()), z = x;
      float const scale = float(single.GetScale());
      for (int i = 0; i < n; ++i)
      {
        expected[std::size_t(i)] = single.PushOne(x[std::size_t(i)]);
        float const v = float(expected[std::size_t(i)]) * scale;
        averageExpected[std::size_t(i)] = v < 0.0f ? 0.0f : v;
      }
      for (int at = 0, k = 0; at < n; ++k)
      {
        int const length = std::min(lengths[k % 7], n - at);
        sums.PushSums(x.data() + at, got.data() + at, length);
        linear.ProcessSamplesLinear(x.data() + at, average.data() + at, length);
        inPlace.ProcessSamplesLinear(y.data() + at, y.data() + at, length);
        root.ProcessSamplesRoot(x.data() + at, rooted.data() + at, length);
        rootInPlace.ProcessSamplesRoot(z.data() + at, z.data() + at, length);
        if (finite)
        {
          split.PushDifferences(x.data() + at, differences.data() + at, length);
          double sum = split.GetSum();
          for (int i = at; i < at + length; ++i)
            differences[std::size_t(i)] = sum = sum + differences[std::size_t(i)];
          split.SetSum(sum);
        }
        at += length;
      }
      for (int i = 0; i < n; ++i)
      {
        std::size_t const j = std::size_t(i);
        ASSERT_TRUE(same(expected[j], got[j])) << i;
        double const tolerance = 1.2e-7 * std::fabs(double(averageExpected[j])) + 1e-12;
        ASSERT_TRUE(near(average[j], averageExpected[j], tolerance)) << i << ": " << average[j];
        ASSERT_TRUE(same(average[j], y[j])) << i;
        float const rms = std::sqrt(average[j]);
        ASSERT_TRUE(same(rms, rooted[j]) && std::signbit(rms) == std::signbit(rooted[j])) << i;
        ASSERT_TRUE(same(rms, z[j]) && std::signbit(rms) == std::signbit(z[j])) << i;
        if (finite)
        {
          ASSERT_EQ(differences[j], expected[j]) << i;
        }
      }
      EXPECT_TRUE(same(single.GetSum(), sums.GetSum()));
      for (MRMS* r : {&linear, &inPlace, &root, &rootInPlace})
        EXPECT_TRUE(near(r->GetSum(), single.GetSum(), 1e-12 * size));
      for (MRMS* r : {&sums, &linear, &inPlace, &root, &rootInPlace})
        EXPECT_EQ(r->GetIndex(), single.GetIndex());
      if (finite)
      {
        EXPECT_EQ(split.GetSum(), single.GetSum());
        EXPECT_EQ(split.GetIndex(), single.GetIndex());
      }
    }

  // A window that was never sized takes nothing and returns (no endless stretch of length 0).
  MRMS unsized;
  std::vector<double> sums(4, -1.0);
  unsized.PushSums(clean.data(), sums.data(), 4);
  unsized.PushDifferences(clean.data(), sums.data(), 4);
  EXPECT_EQ(sums, std::vector<double>(4, -1.0));
  EXPECT_EQ(unsized.GetSum(), 0.0);
}

// The grouped running sums (in vector lanes) against AddFour's four at a time and one addition each for the rest,
// bit for bit: sums that cancel and grow, every remainder of four, a NaN and infinities passed on.
TEST(MRMS, GroupedSumsGiveAddFoursBits)
{
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> d(203);
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = value(random) * std::ldexp(1.0, int(i % 60) - 30);
  std::vector<double> broken = d;
  broken[50] = std::numeric_limits<double>::infinity();
  broken[51] = -std::numeric_limits<double>::infinity();
  broken[130] = std::numeric_limits<double>::quiet_NaN();
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (std::vector<double> const* source : {&d, &broken})
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 64, 201, 203})
    {
      SCOPED_TRACE(testing::Message() << n << (source == &d ? "" : ", not finite"));
      std::vector<double> expected(source->begin(), source->begin() + n), got = expected;
      double sum = 0.1;
      int j = 0;
      for (; j + 4 <= n; j += 4)
        MRMS::AddFour(sum, expected.data() + j);
      for (; j < n; ++j)
        expected[std::size_t(j)] = sum = sum + expected[std::size_t(j)];
      double const last = MRMS::GroupedSums(0.1, got.data(), n);
      EXPECT_TRUE(same(last, sum) || (std::isnan(last) && std::isnan(sum)));
      for (int i = 0; i < n; ++i)
        ASSERT_TRUE(same(got[std::size_t(i)], expected[std::size_t(i)]) ||
                    (std::isnan(got[std::size_t(i)]) && std::isnan(expected[std::size_t(i)])))
            << i;
    }

  // The linear average's pushes (differences and grouped sums in one pass) against the split push and GroupedSums
  // over the same stretches up to the ring's end, bit for bit, across wraps of the ring.
  std::vector<float> x(3000);
  std::uniform_real_distribution<float> level(0, 1);
  for (float& v : x)
    v = level(random) * level(random);
  for (int size : {5, 37, 480})
  {
    SCOPED_TRACE(testing::Message() << "window " << size);
    MRMS linear, split;
    linear.SetWindowSize(size);
    split.SetWindowSize(size);
    std::vector<float> average(x.size());
    std::vector<double> differences(x.size());
    float const scale = float(split.GetScale());
    for (int at = 0, k = 0; at < int(x.size()); ++k)
    {
      int const length = std::min(int(x.size()) - at, k % 5 == 0 ? 1 : 61 * (k % 7) + 3);
      linear.ProcessSamplesLinear(x.data() + at, average.data() + at, length);
      // The grouping starts again at each stretch up to the ring's end, as the block form takes them.
      for (int from = at; from < at + length;)
      {
        int const stretch = std::min(at + length - from, size - split.GetIndex());
        split.PushDifferences(x.data() + from, differences.data() + from, stretch);
        split.SetSum(MRMS::GroupedSums(split.GetSum(), differences.data() + from, stretch));
        from += stretch;
      }
      for (int i = at; i < at + length; ++i)
      {
        float const v = float(differences[std::size_t(i)]) * scale;
        ASSERT_TRUE(same(average[std::size_t(i)], v < 0.0f ? 0.0f : v)) << i;
      }
      at += length;
    }
    EXPECT_TRUE(same(linear.GetSum(), split.GetSum()));
  }
}

// The moving average in blocks against numpy's float64 moving sum (tests/audio/dynamics_oracle.py moving), one
// addition a value in order: loud bursts 60 dB above quiet stretches (where the running sum cancels most), over
// twenty thousand values and blocks of many lengths, windows from 1 to 4800 values. Each average is the float of
// the sum times the float scale, so it is within two float roundings of the model plus 1e-12 of the largest input.
TEST(MRMS, MovingAverageFollowsTheNumPyModel)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::mt19937 random(21);
  std::uniform_real_distribution<float> value(0, 1);
  std::vector<float> x(20000);
  for (std::size_t i = 0; i < x.size(); ++i)
  {
    float const v = value(random) * ((i / 1500) % 2 ? 1.0f : 1e-3f);
    x[i] = v * v;
  }
  int const lengths[] = {256, 1, 63, 64, 65, 130, 7, 1000, 4, 5};
  for (int size : {1, 5, 480, 4800})
  {
    SCOPED_TRACE(testing::Message() << "window " << size);
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("moving").Argument(std::to_string(size)).FileArgument(MOracleFormat::RawBytes(x));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> const sums = MOracleFormat::FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(sums.size(), x.size());
    MRMS rms;
    rms.SetWindowSize(size);
    std::vector<float> average(x.size()), root(x.size());
    MRMS rootForm;
    rootForm.SetWindowSize(size);
    for (std::size_t at = 0, k = 0; at < x.size(); ++k)
    {
      int const length = int(std::min(std::size_t(lengths[k % 10]), x.size() - at));
      rms.ProcessSamplesLinear(x.data() + at, average.data() + at, length);
      rootForm.ProcessSamplesRoot(x.data() + at, root.data() + at, length);
      at += std::size_t(length);
    }
    for (std::size_t i = 0; i < x.size(); ++i)
    {
      double const expected = std::max(sums[i] / size, 0.0);
      double const error = std::fabs(double(average[i]) - expected);
      ASSERT_LE(error, 2.4e-7 * expected + 1e-12) << i;
      ASSERT_EQ(root[i], std::sqrt(average[i])) << i;
    }
    EXPECT_NEAR(rms.GetSum(), sums.back(), 1e-12 * size);
  }
}
