// The clamped-sine blend curves in one pass, each build against the curves' separate passes (the ramp or the scaled
// ratios, then clamp, range test, sine polynomial and smoothing, each a loop of its own): the same bits wherever the
// angles suit the polynomial, and the answer 0 wherever one does not.
#include "audio/kernels/MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MSinePolynomial.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using MKernelTest::GuardedFloats;

namespace
{
  namespace P = MSinePolynomial;

  /// The curves' factors: "Fade" (π), "Fade smooth" and "Cut" (2π), "Cut smooth" (4π), as floats.
  constexpr float Factors[] = {3.1415927f, 6.2831855f, 12.566371f};

  // The reference result the builds are held to. s carries the sines of the angles themselves and
  // weights the side input; m carries those of factor minus the angle and weights the main input.
  struct Passes
  {
    std::vector<float> s, m;
    // Starts true and can only be cleared, so an empty block counts as served.
    bool polynomial = true;
  };

  /// The separate passes over the angles x: m = x·(−1) + factor; the smooth shift; the clamp; the range test of
  /// every clamped angle; the sine polynomial; the smoothing.
  Passes SeparatePasses(std::vector<float> x, float factor, bool smooth)
  {
    std::size_t const n = x.size();
    Passes r;
    r.m.resize(n);
    // Taken from the unshifted x. Multiplying by −1 is exact, so each element is rounded once, at
    // the addition, whether or not a build fuses the two steps.
    for (std::size_t i = 0; i < n; ++i)
      r.m[i] = x[i] * -1.0f + factor;
    // Must come after m is formed: both angles move down by π/2, whereas deriving m from a shifted
    // x would move it up instead. With factor 2π and ratio 0.25, x goes from π/2 to 0 and m from
    // 3π/2 to π, which end as the weights 0.5 and 1.
    if (smooth)
      for (std::size_t i = 0; i < n; ++i)
      {
        x[i] = x[i] + -P::HalfPi;
        r.m[i] = r.m[i] + -P::HalfPi;
      }
    // Only the upper side is clamped; angles too far below zero are left for the range test. A NaN
    // compares false and so passes through unchanged. An x of +infinity becomes π/2, but its m is
    // −infinity and still gives the element away.
    for (std::size_t i = 0; i < n; ++i)
    {
      x[i] = x[i] > P::HalfPi ? P::HalfPi : x[i];
      r.m[i] = r.m[i] > P::HalfPi ? P::HalfPi : r.m[i];
    }
    // Runs on the clamped angles, so a large positive angle alone does not fail. The comparison is
    // written as <= because a NaN then yields false and clears the flag.
    for (std::size_t i = 0; i < n; ++i)
      r.polynomial = r.polynomial && std::fabs(x[i]) <= P::Limit && std::fabs(r.m[i]) <= P::Limit;
    auto sine = [](float a)
    {
      float const t = a * a;
      // Horner form in t = a². Float arithmetic is not associative, so the grouping is part of the
      // expected bits: regrouping the terms here can make the comparisons fail.
      return a + (a * t) * (P::Sine3 + t * (P::Sine5 + t * (P::Sine7 + t * (P::Sine9 + t * P::Sine11))));
    };
    // Computed even when the range test has failed. The values mean nothing then, and the tests
    // that expect a refusal read only the flag.
    for (std::size_t i = 0; i < n; ++i)
    {
      x[i] = sine(x[i]);
      r.m[i] = sine(r.m[i]);
    }
    // Maps the sine from −1..1 to a weight in 0..1. It undoes the earlier shift at the start of
    // the ramp: angle 0 became −π/2, its sine is −1, and the weight is 0.
    if (smooth)
      for (std::size_t i = 0; i < n; ++i)
      {
        x[i] = x[i] * 0.5f + 0.5f;
        r.m[i] = r.m[i] * 0.5f + 0.5f;
      }
    r.s = std::move(x);
    return r;
  }

  // Each angle is formed in double from its index and narrowed to float once. Adding the step
  // repeatedly would gather rounding errors and give other bits. A negative count gives an empty
  // vector instead of wrapping to a huge size.
  std::vector<float> RampAngles(double start, double step, int count)
  {
    std::vector<float> x(std::size_t(count < 0 ? 0 : count));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = float(start + double(i) * step);
    return x;
  }

  /// A ratio ramp from r0 towards r1 over `count` samples, in the curve's angles (as the blender forms it).
  struct Ramp
  {
    char const* name;
    // Ratios, not yet multiplied by the factor. `to` is where the sample after the last one would
    // land: 0.2 to 0.8 over 4 samples gives 0.2, 0.35, 0.5 and 0.65.
    double from, to;
  };
  Ramp const Ramps[] = {
      {"0.2 to 0.8", 0.2, 0.8}, {"0.8 to 0.2", 0.8, 0.2}, {"0 to 1", 0.0, 1.0},  {"1 to 0", 1.0, 0.0},
      {"held 0.5", 0.5, 0.5},   {"0.25 to 0.75", 0.25, 0.75}, {"0.99 to 1", 0.99, 1.0}, {"0 to 0.01", 0.0, 0.01},
  };
} // namespace

TEST(MBlendCurves, RampGivesTheBitsOfTheSeparatePasses)
{
  using Function = int (*)(double, double, float, int, float*, float*, int);
  std::array<MKernelTest::Build<Function>, 3> const builds =
      MKERNEL_TEST_BUILDS(MBlendCurves_ClampedSinesRamp_Float);
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (float factor : Factors)
      for (int smooth : {0, 1})
        for (Ramp const& ramp : Ramps)
          for (int count : MKernelTest::BlockCounts())
          {
            SCOPED_TRACE(std::string(builds[b].name) + ", factor " + std::to_string(factor) + ", smooth " +
                         std::to_string(smooth) + ", " + ramp.name + ", count " + std::to_string(count));
            double const start = ramp.from * double(factor);
            // The division comes first, then the scaling by the factor, and the kernel and the
            // reference receive the same doubles. The test on count avoids dividing by zero for an
            // empty block.
            double const step = count > 0 ? (ramp.to - ramp.from) / count * double(factor) : 0.0;
            Passes const expected = SeparatePasses(RampAngles(start, step, count), factor, smooth != 0);
            // Guards the test's own inputs: the bits can be compared only where the reference
            // finds every angle in range, and the answer 1 below depends on it.
            ASSERT_TRUE(expected.polynomial);
            GuardedFloats s{static_cast<std::size_t>(count)}, m{static_cast<std::size_t>(count)};
            EXPECT_EQ(builds[b].function(start, step, factor, smooth, s.get(), m.get(), count), 1);
            EXPECT_TRUE(MKernelTest::SameBits(s.values(), expected.s))
                << "side differs first at " << MKernelTest::FirstDifferenceAt(s.values(), expected.s);
            EXPECT_TRUE(MKernelTest::SameBits(m.values(), expected.m))
                << "main differs first at " << MKernelTest::FirstDifferenceAt(m.values(), expected.m);
          }
  }
}

// Ratios outside 0..1, infinities and NaN take angles the polynomial does not serve: the answer is 0 wherever the
// separate passes' range test fails, at every position of the offending element (vector steps and tail alike).
TEST(MBlendCurves, AnglesOutsideThePolynomialsRangeAnswerZero)
{
  using RampFunction = int (*)(double, double, float, int, float*, float*, int);
  using ScaledFunction = int (*)(float const*, float, int, float*, float*, int);
  std::array<MKernelTest::Build<RampFunction>, 3> const ramps =
      MKERNEL_TEST_BUILDS(MBlendCurves_ClampedSinesRamp_Float);
  std::array<MKernelTest::Build<ScaledFunction>, 3> const scaled =
      MKERNEL_TEST_BUILDS(MBlendCurves_ClampedSines_Float);
  float const inf = std::numeric_limits<float>::infinity();
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // One index serves both arrays, and the level of the ramp build also decides whether the scaled
  // build runs, so both lists must name their builds in the same order.
  for (std::size_t b = 0; b < ramps.size(); ++b)
  {
    if (!MKernelTest::Required(ramps[b].minimumLevel))
      continue;
    for (float factor : Factors)
      for (int smooth : {0, 1})
      {
        std::string const where = std::string(ramps[b].name) + ", factor " + std::to_string(factor) + ", smooth " +
                                  std::to_string(smooth);
        // Ramps leaving 0..1 at either end, and ramps with a non-finite start or step.
        struct RampCase
        {
          double from, step;
        };
        // Some cases go wrong only in longer blocks: from 0.5 by 0.02 the ratio is 1.0 at sample
        // 25 and passes 1 at sample 26, so only the count of 64 gets there. An infinite or NaN
        // step spoils even a count of 1, because 0 times either is NaN.
        for (RampCase const& c : {RampCase{-0.3, 0.01}, RampCase{1.2, -0.01}, RampCase{0.5, 0.02},
                                  RampCase{0.5, -0.02}, RampCase{0.5, double(inf)}, RampCase{double(nan), 0.0},
                                  RampCase{0.5, double(nan)}})
          for (int count : {1, 3, 8, 13, 64})
          {
            double const start = c.from * double(factor);
            double const step = c.step * double(factor);
            Passes const expected = SeparatePasses(RampAngles(start, step, count), factor, smooth != 0);
            std::vector<float> s(static_cast<std::size_t>(count)), m(static_cast<std::size_t>(count));
            // The answer follows the reference, as a ratio outside 0..1 need not leave the range.
            // From −0.3 with factor π the first angle is about −0.94, which is served without
            // smoothing; the smooth shift takes it to about −2.51.
            EXPECT_EQ(ramps[b].function(start, step, factor, smooth, s.data(), m.data(), count),
                      expected.polynomial ? 1 : 0)
                << where << ", ramp from " << c.from << " by " << c.step << ", count " << count;
          }
        // One offending ratio at each position of a block of ratios within 0..1.
        int const count = 37;
        // Low ratios fail through x and high ones through m, so both angles have to be tested: 1.3
        // clamps to π/2 in x, while its m is negative.
        for (float bad : {-0.2f, 1.3f, inf, -inf, nan})
          for (int at = 0; at < count; ++at)
          {
            std::vector<float> ratios(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
              ratios[std::size_t(i)] = float(i) / float(count - 1);
            ratios[std::size_t(at)] = bad;
            std::vector<float> x(ratios.size());
            for (std::size_t i = 0; i < x.size(); ++i)
              x[i] = ratios[i] * factor;
            Passes const expected = SeparatePasses(x, factor, smooth != 0);
            std::vector<float> s(ratios.size()), m(ratios.size());
            EXPECT_EQ(scaled[b].function(ratios.data(), factor, smooth, s.data(), m.data(), count),
                      expected.polynomial ? 1 : 0)
                << where << ", ratio " << bad << " at " << at;
          }
      }
  }
}

TEST(MBlendCurves, ScaledRatiosGiveTheBitsOfTheSeparatePasses)
{
  using Function = int (*)(float const*, float, int, float*, float*, int);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MBlendCurves_ClampedSines_Float);
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (float factor : Factors)
      for (int smooth : {0, 1})
        for (int count : MKernelTest::BlockCounts())
        {
          SCOPED_TRACE(std::string(builds[b].name) + ", factor " + std::to_string(factor) + ", smooth " +
                       std::to_string(smooth) + ", count " + std::to_string(count));
          // Random ratios in 0..1 with the ends, the clamp's corners (0.25, 0.5, 0.75) and signed zeros among them.
          std::mt19937 rng(unsigned(count) * 13u + unsigned(smooth));
          std::uniform_real_distribution<float> ratio(0.0f, 1.0f);
          float const specials[] = {0.0f, -0.0f, 1.0f, 0.25f, 0.5f, 0.75f, 0.125f, 0.875f};
          std::vector<float> ratios(static_cast<std::size_t>(count));
          // Specials sit at indices 2, 7, 12 and so on, taken in turn. All eight appear only from
          // a count of 38, when index 37 is reached; counts of 1 and 2 hold random ratios alone.
          for (std::size_t i = 0; i < ratios.size(); ++i)
            ratios[i] = i % 5 == 2 ? specials[(i / 5) % 8] : ratio(rng);
          std::vector<float> x(ratios.size());
          for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = ratios[i] * factor;
          Passes const expected = SeparatePasses(x, factor, smooth != 0);
          ASSERT_TRUE(expected.polynomial);
          GuardedFloats in(ratios), s{static_cast<std::size_t>(count)}, m{static_cast<std::size_t>(count)};
          EXPECT_EQ(builds[b].function(in.get(), factor, smooth, s.get(), m.get(), count), 1);
          EXPECT_TRUE(MKernelTest::SameBits(s.values(), expected.s))
              << "side differs first at " << MKernelTest::FirstDifferenceAt(s.values(), expected.s);
          EXPECT_TRUE(MKernelTest::SameBits(m.values(), expected.m))
              << "main differs first at " << MKernelTest::FirstDifferenceAt(m.values(), expected.m);
          // The ratios are input only, so the kernel must leave them bit for bit as they were.
          EXPECT_TRUE(MKernelTest::SameBits(in.values(), ratios));
        }
  }
}

// The ramp's weights applied in one pass: each build gives the separate passes' weights blended channel after
// channel (o = x·m + side·s), in place on either input too; layouts it cannot take as the channel loops would, and
// angles beyond the polynomial, answer 0 and leave every output as it was.
TEST(MBlendCurves, RampMixGivesTheBitsOfTheWeightsBlendedChannelByChannel)
{
  using Function = int (*)(double, double, float, int, float const* const*, float const* const*, float* const*, int,
                           int);
  std::array<MKernelTest::Build<Function>, 3> const builds =
      MKERNEL_TEST_BUILDS(MBlendCurves_ClampedSinesRampMix_Float);
  // Where the outputs lie: in arrays of their own, or exactly on the main or side input of the
  // same channel.
  enum Layout
  {
    Apart,
    OnMain,
    OnSide,
  };
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (float factor : Factors)
      for (int smooth : {0, 1})
        for (int channels : {1, 2})
          for (Layout layout : {Apart, OnMain, OnSide})
            for (int count : MKernelTest::BlockCounts())
            {
              SCOPED_TRACE(std::string(builds[b].name) + ", factor " + std::to_string(factor) + ", smooth " +
                           std::to_string(smooth) + ", channels " + std::to_string(channels) + ", layout " +
                           std::to_string(int(layout)) + ", count " + std::to_string(count));
              std::size_t const n = static_cast<std::size_t>(count);
              double const start = 0.2 * double(factor);
              double const step = count > 0 ? 0.6 / count * double(factor) : 0.0;
              Passes const w = SeparatePasses(RampAngles(start, step, count), factor, smooth != 0);
              std::mt19937 rng(unsigned(count) * 3u + unsigned(channels));
              std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
              // Both channels are always filled, even when the kernel is told to mix one; only the
              // channels it was given are compared.
              std::vector<std::vector<float>> x(2, std::vector<float>(n)), side = x, expected = x;
              for (int c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < n; ++i)
                {
                  x[std::size_t(c)][i] = sample(rng);
                  side[std::size_t(c)][i] = sample(rng);
                  // Worked out before the kernel runs and kept in a separate array, so in-place
                  // output cannot disturb the expected values.
                  expected[std::size_t(c)][i] = x[std::size_t(c)][i] * w.m[i] + side[std::size_t(c)][i] * w.s[i];
                }
              // Held by pointer so that growing the vectors does not move the buffers whose
              // addresses are kept in mp, sp and op.
              std::vector<std::unique_ptr<GuardedFloats>> mains, sides, outs;
              float const* mp[2];
              float const* sp[2];
              float* op[2];
              for (std::size_t c = 0; c < 2; ++c)
              {
                mains.push_back(std::make_unique<GuardedFloats>(x[c]));
                sides.push_back(std::make_unique<GuardedFloats>(side[c]));
                outs.push_back(std::make_unique<GuardedFloats>(n));
                mp[c] = mains[c]->get();
                sp[c] = sides[c]->get();
                op[c] = layout == OnMain ? mains[c]->get() : layout == OnSide ? sides[c]->get() : outs[c]->get();
              }
              EXPECT_EQ(builds[b].function(start, step, factor, smooth, mp, sp, op, channels, count), 1);
              for (int c = 0; c < channels; ++c)
              {
                std::vector<float> const got(op[c], op[c] + n);
                EXPECT_TRUE(MKernelTest::SameBits(got, expected[std::size_t(c)]))
                    << "channel " << c << " differs first at "
                    << MKernelTest::FirstDifferenceAt(got, expected[std::size_t(c)]);
              }
            }
    // Refused: outputs on another channel's input, on each other, or shifted against their own input; angles
    // beyond the polynomial; a start or step that is not finite.
    int const count = 40;
    std::size_t const n = static_cast<std::size_t>(count);
    std::vector<float> arena(8 * n + 8);
    // Every element gets a different value, so a sample written to the wrong place shows up.
    for (std::size_t i = 0; i < arena.size(); ++i)
      arena[i] = float(i);
    std::vector<float> const before = arena;
    float* const a0 = arena.data();
    // The inputs start 2n floats apart and use n each. An output shifted by one therefore overlaps
    // its own main and no other input.
    float* const a1 = a0 + 2 * n;
    float* const s0 = a0 + 4 * n;
    float* const s1 = a0 + 6 * n;
    struct Refused
    {
      char const* name;
      float* out0;
      float* out1;
      double from, step;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // Each case has one reason to be refused. The layout cases run from 0.2 to 0.59 over the 40
    // samples, well inside the range; the angle cases write each output onto its own main, a
    // layout accepted above.
    Refused const refused[] = {
        {"output 0 on channel 1's main", a1, a0 + 8 * n, 0.2, 0.01},
        {"output 1 on channel 0's side", a0, s0, 0.2, 0.01},
        {"both outputs on one array", a0, a0, 0.2, 0.01},
        {"output shifted by one against its main", a0 + 1, a1, 0.2, 0.01},
        {"ramp from below 0", a0, a1, -0.3, 0.01},
        {"ramp beyond 1 at its end", a0, a1, 0.9, 0.02},
        {"infinite step", a0, a1, 0.2, inf},
        {"NaN start", a0, a1, std::numeric_limits<double>::quiet_NaN(), 0.01},
    };
    for (Refused const& r : refused)
      for (float factor : Factors)
      {
        float const* mp[2] = {a0, a1};
        float const* sp[2] = {s0, s1};
        float* op[2] = {r.out0, r.out1};
        // Smoothing is on because the angle cases need its shift: with factor π, −0.3 gives about
        // −0.94 unshifted, which the polynomial serves, but about −2.51 shifted. The ramp from 0.9
        // reaches 1.68 at sample 39, where m is about −3.71.
        EXPECT_EQ(builds[b].function(r.from * double(factor), r.step * double(factor), factor, 1, mp, sp, op, 2, count),
                  0)
            << builds[b].name << ", " << r.name;
        // Compares the whole arena, inputs included. As a refused call must change nothing, the
        // arena is reused for the next case without being refilled.
        EXPECT_TRUE(MKernelTest::SameBits(arena, before)) << builds[b].name << ", " << r.name;
      }
  }
}
