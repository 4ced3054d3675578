// The harmonic generator's one-pass series in each build: the bits of the element-wise series with that build's
// multiply-add, and the Chebyshev identity T_k(cos θ) = cos kθ on the clipped range.
#include "audio/kernels/MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using MKernelTest::GuardedFloats;

namespace
{
  /// The series as separate element-wise steps, each rounded to float; the weights' multiply-adds fused or not.
  std::vector<float> ElementWise(std::vector<float> s, float gain, float const* w, int order, bool fused)
  {
    for (float& v : s)
    {
      float const x = v * gain;
      float const low = x > -1.0f ? x : -1.0f;
      float const h = low < 1.0f ? low : 1.0f;
      float out = x * w[1];
      float previous = h;
      float current = h * h;
      current = current * 2.0f;
      current = current + -1.0f;
      for (int k = 2; k <= order; ++k)
      {
        float const atZero = k % 2 ? 0.0f : (k % 4 == 2 ? -1.0f : 1.0f);
        if (w[k] != 0.0f)
          out = MKernelTest::MulAdd(atZero != 0.0f ? current + -atZero : current, w[k], out, fused);
        if (k == order)
          break;
        float next = h * current;
        next = next * 2.0f;
        next = next - previous;
        previous = current;
        current = next;
      }
      v = out;
    }
    return s;
  }

  struct Weights
  {
    char const* name;
    int order;
    std::array<float, 6> w;
  };

  Weights const WeightSets[] = {
      {"amp: odd harmonics", 5, {0.0f, 1.0f, 0.0f, -0.21f, 0.0f, 0.36f}},
      {"all five", 5, {0.0f, 0.7f, 0.3f, -0.25f, 0.125f, 0.4f}},
      {"second only", 2, {0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f}},
      {"third, no fundamental", 3, {0.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f}},
      {"fourth and a tiny second", 4, {0.0f, 1.0f, 1e-9f, 0.0f, -0.6f, 0.0f}},
  };
} // namespace

TEST(MHarmonicKernels, EachBuildGivesTheBitsOfTheElementWiseSeries)
{
  using Function = void (*)(float*, int, float, float const*, int);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MHarmonics_Chebyshev_Float);
  float const inf = std::numeric_limits<float>::infinity();
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (Weights const& set : WeightSets)
      for (int count : MKernelTest::BlockCounts())
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", " + set.name + ", count " + std::to_string(count));
        // Driven past the clip, with the clip's ends, signed zeros, infinities and a NaN among the samples.
        std::mt19937 rng(unsigned(count) * 7u + unsigned(set.order));
        std::uniform_real_distribution<float> level(-1.6f, 1.6f);
        std::vector<float> x(static_cast<std::size_t>(count));
        float const specials[] = {1.0f, -1.0f, 0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
        for (std::size_t i = 0; i < x.size(); ++i)
          x[i] = i % 11 == 5 ? specials[(i / 11) % 7] : level(rng);
        float const gain = 1.25f;
        GuardedFloats data(x);
        builds[b].function(data.get(), count, gain, set.w.data(), set.order);
        std::vector<float> const expected = ElementWise(x, gain, set.w.data(), set.order, b != 0);
        std::vector<float> const got = data.values();
        EXPECT_TRUE(MKernelTest::SameBits(got, expected))
            << "first difference at " << MKernelTest::FirstDifferenceAt(got, expected);
      }
  }
}

// Inside the clip (gain 1, |x| ≤ 1) the series is Σ w_k·(cos kθ − cos(kπ/2)) with x = cos θ: the recursion is the
// Chebyshev one, each harmonic lands on its own multiple of the input's angle, and silence stays silence.
TEST(MHarmonicKernels, TheSeriesIsTheChebyshevSumOfTheInputsAngle)
{
  using Function = void (*)(float*, int, float, float const*, int);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MHarmonics_Chebyshev_Float);
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (Weights const& set : WeightSets)
    {
      SCOPED_TRACE(std::string(builds[b].name) + ", " + set.name);
      int const count = 203;
      std::vector<float> x(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i)
        x[std::size_t(i)] = float(std::cos(3.141592653589793 * i / (count - 1)));
      x[100] = 0.0f;
      std::vector<float> y = x;
      builds[b].function(y.data(), count, 1.0f, set.w.data(), set.order);
      EXPECT_EQ(y[100], 0.0f);
      for (int i = 0; i < count; ++i)
      {
        double const theta = std::acos(double(x[std::size_t(i)]));
        double expected = set.w[1] * double(x[std::size_t(i)]);
        for (int k = 2; k <= set.order; ++k)
          expected += set.w[std::size_t(k)] * (std::cos(k * theta) - std::cos(k * 1.5707963267948966));
        EXPECT_NEAR(y[std::size_t(i)], expected, 4e-6) << i;
      }
    }
  }
}
