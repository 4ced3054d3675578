// The moving-average windows' ring passes in each build, bit for bit against the one-value-at-a-time forms they
// group (MRMS::AddFour's operands), over every usual count, special values included.
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
  /// Levels over a few decades with equal neighbours (zero differences), and, when asked, a NaN and infinities.
  std::vector<float> Values(int count, unsigned seed, bool special)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> decades(-6.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(count));
    // Picks indices 2, 7, 12 and so on to copy their left neighbour. The copies are made before
    // the special values go in, so the infinity at 6 is not repeated at 7.
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = i % 5 == 2 && i > 0 ? x[i - 1] : std::pow(10.0f, decades(rng));
    // Index 9 is the highest one written, so blocks of nine values or fewer stay ordinary even
    // when `special` is set. In the running sums the infinity at 3 makes the sum infinite, and the
    // opposite one at 6 turns it into NaN.
    if (special && count > 9)
    {
      x[3] = std::numeric_limits<float>::infinity();
      x[6] = -std::numeric_limits<float>::infinity();
      x[9] = std::numeric_limits<float>::quiet_NaN();
    }
    return x;
  }

  /// The running sums on `sum` of d, in AddFour's groups from d[0] and single additions for the rest.
  double GroupedModel(double sum, std::vector<double>& d)
  {
    std::size_t j = 0;
    for (; j + 4 <= d.size(); j += 4)
    {
      double* const g = d.data() + j;
      // Sum 10 with differences 1, 2, 3, 4 gives d01 = 3, d23 = 7, d012 = 6 and last = 20, so the
      // group becomes 11, 13, 16, 20. The pairing decides the rounding: adding from left to right
      // could change the last bits. These partial sums must be taken before g is overwritten.
      double const d01 = g[1] + g[0], d23 = g[3] + g[2];
      double const d012 = g[2] + d01, last = sum + (d23 + d01);
      g[0] = sum + g[0];
      g[1] = sum + d01;
      g[2] = sum + d012;
      // `sum` changes only here, because the three entries above still need the sum from before
      // the group.
      g[3] = sum = last;
    }
    // Six values make one group and two single additions. With no values at all the start comes
    // back unchanged.
    for (; j < d.size(); ++j)
      d[j] = sum = sum + d[j];
    return sum;
  }

  // Both floats are widened before subtracting, so the difference is rounded as a double and not
  // as a float. `old` must be at least as long as `x`.
  std::vector<double> DifferencesModel(std::vector<float> const& x, std::vector<float> const& old)
  {
    std::vector<double> d(x.size());
    for (std::size_t j = 0; j < x.size(); ++j)
      d[j] = double(x[j]) - double(old[j]);
    return d;
  }

  /// Bit for bit, but any NaN equals any NaN: the compiler may swap an addition's operands, which picks which of
  /// two NaNs the model keeps.
  bool SameSums(std::vector<double> const& got, std::size_t count, std::vector<double> const& want)
  {
    // `got` may be longer, since callers pass buffers with a guard element at the end, but the
    // model must have exactly `count` values.
    if (got.size() < count || want.size() != count)
      return false;
    for (std::size_t j = 0; j < count; ++j)
      if (!(MKernelTest::SameBits(got[j], want[j]) || (std::isnan(got[j]) && std::isnan(want[j]))))
        return false;
    return true;
  }

  template<class F>
  std::string Name(MKernelTest::Build<F> const& build, int count, bool special)
  {
    return std::string(build.name) + ", count " + std::to_string(count) + (special ? ", special values" : "");
  }
} // namespace

TEST(MRMSWindows, RingDifferencesAndGroupedSumsKeepTheOneValueBits)
{
  // One index walks all three lists and only the first list's level is checked, so they must hold
  // the same builds in the same order.
  auto const rings = MKERNEL_TEST_BUILDS(MRMS_RingDifferences_Float);
  auto const grouped = MKERNEL_TEST_BUILDS(MRMS_GroupedSums_Double);
  auto const differenceSums = MKERNEL_TEST_BUILDS(MRMS_GroupedDifferenceSums_Float);
  for (std::size_t b = 0; b < rings.size(); ++b)
  {
    if (!MKernelTest::Required(rings[b].minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (bool special : {false, true})
      {
        SCOPED_TRACE(Name(rings[b], count, special));
        std::vector<float> const x = Values(count, unsigned(count) + 1u, special), old = Values(count, 77u, false);
        std::vector<double> const want = DifferencesModel(x, old);
        // A guard past the stretch: nothing beyond count is written.
        std::vector<float> ring = old;
        ring.push_back(5.0f);
        std::vector<double> d(std::size_t(count) + 1, -3.0);
        // The kernel reads the old values from `ring` and leaves the new ones there. `old` stays
        // untouched for the model and for the combined kernel below.
        rings[b].function(x.data(), ring.data(), d.data(), count);
        EXPECT_TRUE(MKernelTest::SameBits(std::vector<double>(d.begin(), d.begin() + count), want));
        EXPECT_TRUE(MKernelTest::SameBits(std::vector<float>(ring.begin(), ring.begin() + count), x));
        EXPECT_EQ(ring.back(), 5.0f);
        EXPECT_EQ(d.back(), -3.0);

        // Starting from −0.0 instead of 0.0 can change only the sign of a zero result, which a
        // comparison of bits notices.
        for (double start : {0.0, 12.375, -0.0})
        {
          // GroupedModel overwrites its argument, so each start needs a fresh copy of the
          // differences.
          std::vector<double> model = want;
          double const last = GroupedModel(start, model);
          std::vector<double> sums = want;
          sums.push_back(-3.0);
          double const end = grouped[b].function(start, sums.data(), count);
          EXPECT_TRUE(SameSums({end}, 1, {last}));
          EXPECT_TRUE(SameSums(sums, std::size_t(count), model));
          EXPECT_EQ(sums.back(), -3.0);
          std::vector<double> formed(std::size_t(count) + 1, -3.0);
          // This kernel forms the differences itself and must reach the same sums as the two
          // separate passes.
          double const formedEnd = differenceSums[b].function(start, x.data(), old.data(), formed.data(), count);
          EXPECT_TRUE(SameSums({formedEnd}, 1, {last}));
          EXPECT_TRUE(SameSums(formed, std::size_t(count), model));
          EXPECT_EQ(formed.back(), -3.0);
        }
      }
  }
}

TEST(MRMSWindows, AveragesAreTheScaledRoundedSumsFlooredAtZero)
{
  auto const builds = MKERNEL_TEST_BUILDS(MRMS_Averages_Float);
  float const scale = 1.0f / 480.0f;
  for (auto const& build : builds)
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (int root : {0, 1})
      {
        SCOPED_TRACE(Name(build, count, root != 0));
        // Sums around zero (rounding leaves small negatives), −0, a NaN and an infinity.
        std::mt19937 rng(unsigned(count) * 3u + unsigned(root));
        std::uniform_real_distribution<double> sum(-1e-9, 400.0);
        std::vector<double> sums(static_cast<std::size_t>(count));
        for (double& s : sums)
          s = sum(rng);
        // Indices 1, 7, 13 and so on become tiny negatives, which the floor must turn into 0. They
        // never coincide with 4, 8 or 12 below.
        for (std::size_t j = 1; j < sums.size(); j += 6)
          sums[j] = -1e-12 * double(j);
        if (count > 12)
        {
          sums[4] = -0.0;
          sums[8] = std::numeric_limits<double>::quiet_NaN();
          sums[12] = std::numeric_limits<double>::infinity();
        }
        std::vector<float> want(sums.size());
        for (std::size_t j = 0; j < sums.size(); ++j)
        {
          // The sum is rounded to float first and then scaled in float; scaling in double first
          // could give other bits.
          float const v = float(sums[j]) * scale;
          // The comparison is false for −0 and NaN, so both pass through unchanged. Flooring
          // before the root keeps small negatives from becoming NaN.
          float const average = v < 0.0f ? 0.0f : v;
          want[j] = root ? std::sqrt(average) : average;
        }
        std::vector<float> out(sums.size() + 1, 9.0f);
        build.function(sums.data(), out.data(), count, scale, root);
        EXPECT_EQ(MKernelTest::FirstDifferenceAt(std::vector<float>(out.begin(), out.begin() + count), want), -1);
        EXPECT_EQ(out.back(), 9.0f);
      }
  }
}
