// Every build of the mixing, mid/side and power kernels against the scalar reference, over counts around every
// threshold and over separate, in-place and shifted arrays.
#include "MArrayMixReference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MKernelTest;
using Pointers = std::vector<float*>;

namespace
{
  // A ramp start sitting on a float rounding midpoint with a step whose double sums round differently depending
  // on how they are formed: the lane scheme and the restart of the remainder show in the float results.
  double const midpointStart = 1.0 + std::ldexp(1.0, -24);
  double const driftingStep = std::ldexp(1.0, -23) + std::ldexp(1.0, -54);
  // start + 3·step lands next to a float midpoint, on one side with the product rounded, on the other fused.
  double const laneStart = -0x1.e9ffec335eea8p-1, laneStep = 0x1.7814e8bbca4e2p-1;
}

TEST(MArrayMix, ConstantWeightCombinationsMatchTheReference)
{
  struct Gains
  {
    float first, second;
  };
  for (Gains g : {Gains{0.75f, -1.3f}, Gains{0.0f, 1.0f}, Gains{0.1f, 0.9f}})
  {
    SCOPED_TRACE(testing::Message() << "gains " << g.first << ", " << g.second);
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_Combine_Float), 3, StandardLayouts(1, 2),
      [&](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], n, g.first, g.second); },
      [&](Pointers const& p, int n, BuildInfo const& b) {
        MixReference::Combine(p[0], p[1], p[2], n, g.first, g.second, b.fused);
      });
    // The old output is read before it is written: gainDst weighs dst, gainSrc weighs src.
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_CombineI_Float), 2, StandardLayouts(1, 1),
      [&](auto f, Pointers const& p, int n) { f(p[0], p[1], n, g.first, g.second); },
      [&](Pointers const& p, int n, BuildInfo const& b) {
        MixReference::CombineI(p[0], p[1], n, g.first, g.second, b.fused);
      });
  }
}

TEST(MArrayMix, PerElementWeightCombinationsMatchTheReference)
{
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_CombineByArrays_Float), 5, StandardLayouts(1, 4),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], n, p[3], p[4]); },
    [](Pointers const& p, int n, BuildInfo const& b) {
      MixReference::CombineByArrays(p[0], p[1], p[2], n, p[3], p[4], b.fused);
    });
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_CombineByArraysI_Float), 4, StandardLayouts(1, 3),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], n, p[2], p[3]); },
    [](Pointers const& p, int n, BuildInfo const& b) {
      MixReference::CombineByArraysI(p[0], p[1], n, p[2], p[3], b.fused);
    });
}

TEST(MArrayMix, RampedCombinationFollowsTheLaneSchemeOfEachBuild)
{
  struct Ramp
  {
    double gainA, stepA, gainB, stepB;
  };
  Ramp const ramps[] = {
    {0.3, 1e-3, 1.2, -0.037},
    {0.0, 0.1, 1.0, -0.1},
    {midpointStart, driftingStep, -midpointStart, -driftingStep},
    {laneStart, laneStep, -laneStart, -laneStep},
    {0.5, 0.0, 0.25, 0.0},
  };
  for (Ramp const& r : ramps)
  {
    SCOPED_TRACE(testing::Message() << "ramp " << r.gainA << " + i*" << r.stepA);
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_CombineIncreasing_Float), 3, StandardLayouts(1, 2),
      [&](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], n, r.gainA, r.stepA, r.gainB, r.stepB); },
      [&](Pointers const& p, int n, BuildInfo const& b) {
        MixReference::CombineIncreasing(p[0], p[1], p[2], n, r.gainA, r.stepA, r.gainB, r.stepB, b);
      });
  }
}

TEST(MArrayMix, CrossMixMatchesTheReference)
{
  struct Weights
  {
    double direct, cross;
  };
  // 0.1 and 0.7 are not floats: the kernel must round them once, as the reference does.
  for (Weights w : {Weights{0.1, 0.7}, Weights{1.0, 0.0}, Weights{0.0, 1.0}, Weights{-0.6, 1.0 / 3.0}})
  {
    SCOPED_TRACE(testing::Message() << "weights " << w.direct << ", " << w.cross);
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_Combine2_Float), 4, StandardLayouts(2, 2),
      [&](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], p[3], n, w.direct, w.cross); },
      [&](Pointers const& p, int n, BuildInfo const& b) {
        MixReference::Combine2(p[0], p[1], p[2], p[3], n, w.direct, w.cross, b.fused);
      });
  }
}

TEST(MArrayMix, DryWetMatchesTheReference)
{
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_DryWet_Float), 4, StandardLayouts(1, 3),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], n, p[3]); },
    [](Pointers const& p, int n, BuildInfo const& b) { MixReference::DryWet(p[0], p[1], p[2], n, p[3], b.fused); });
}

TEST(MArrayMix, ConjugateProductMatchesTheReference)
{
  // Shifts here are by one float, half a complex value: the vector part must still give the sequential result.
  LayoutOptions options;
  options.floatsPerElement = 2;
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_MultiplyArraysComplexConjugate_Float), 3, StandardLayouts(1, 2),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], n); },
    [](Pointers const& p, int n, BuildInfo const& b) {
      MixReference::ComplexConjugate(p[0], p[1], p[2], n, b.fused);
    },
    options);
}

// The scaled form gives the conjugate product's bits times the gain, each part rounded after the product (a scaling
// pass after the product), in place too (the pitch detector's power spectrum), at gains that round differently.
TEST(MArrayMix, ScaledConjugateProductIsTheProductThenTheGain)
{
  LayoutOptions options;
  options.floatsPerElement = 2;
  for (float gain : {1.0f / 6144.0f, 1.0f / 3.0f, -2.5f})
  {
    SCOPED_TRACE(gain);
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_MultiplyArraysComplexConjugateScaled_Float), 3, StandardLayouts(1, 2),
      [gain](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], n, gain); },
      [gain](Pointers const& p, int n, BuildInfo const& b) {
        // Value by value, so an output overlapping the inputs reads what the sequential kernel reads.
        for (int k = 0; k < n; ++k)
        {
          MixReference::ComplexConjugate(p[0] + 2 * k, p[1] + 2 * k, p[2] + 2 * k, 1, b.fused);
          p[0][2 * k] = p[0][2 * k] * gain;
          p[0][2 * k + 1] = p[0][2 * k + 1] * gain;
        }
      },
      options);
  }
}

TEST(MArrayMix, PowersAndAccumulationMatchTheReference)
{
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_Sqr4_Float), 2, StandardLayouts(1, 1),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], n); },
    [](Pointers const& p, int n, BuildInfo const&) { MixReference::Sqr4(p[0], p[1], n); });
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_AddAndConvertFloat_Float), 2, StandardLayouts(1, 1),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], n); },
    [](Pointers const& p, int n, BuildInfo const&) { MixReference::AddAndConvert(p[0], p[1], n); });
}

TEST(MArrayMix, SumsOfSquaresMatchTheReferenceForEveryChannelCount)
{
  float const gain = -0.37f;
  for (int channels : {1, 2, 3, 5})
  {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    auto list = [channels](Pointers const& p) { return std::vector<float const*>(p.begin() + 1, p.begin() + 1 + channels); };
    // Outputs identical to or overlapping any channel included: the platform path of three or more channels must
    // not feed its partial sums back into a channel it has yet to read.
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_SumSquares_Float), 1 + channels, StandardLayouts(1, channels),
      [&](auto f, Pointers const& p, int n) { f(p[0], list(p).data(), channels, n); },
      [&](Pointers const& p, int n, BuildInfo const& b) {
        MixReference::SumSquares(p[0], list(p).data(), channels, n, nullptr, b.fused);
      });
    CheckLayouts(
      MKERNEL_TEST_BUILDS(MArray_SumSquaresAndMultiply_Float), 1 + channels, StandardLayouts(1, channels),
      [&](auto f, Pointers const& p, int n) { f(p[0], list(p).data(), channels, n, gain); },
      [&](Pointers const& p, int n, BuildInfo const& b) {
        MixReference::SumSquares(p[0], list(p).data(), channels, n, &gain, b.fused);
      });
  }
}

TEST(MArrayMix, MidSideConversionsMatchTheReference)
{
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_LRtoMS_Float), 4, StandardLayouts(2, 2),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], p[3], n); },
    [](Pointers const& p, int n, BuildInfo const&) { MixReference::LRtoMS(p[0], p[1], p[2], p[3], n); });
  CheckLayouts(
    MKERNEL_TEST_BUILDS(MArray_MStoLR_Float), 4, StandardLayouts(2, 2),
    [](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], p[3], n); },
    [](Pointers const& p, int n, BuildInfo const&) { MixReference::MStoLR(p[0], p[1], p[2], p[3], n); });
}

TEST(MArrayMix, StereoPairSplitsOntoTwoBusesMatchTheReference)
{
  // Beside each output on or next to each input: a bus's two channels on one array (a mono bus seen twice) and one
  // element apart, and the two buses on one array.
  std::vector<Layout> layouts = StandardLayouts(4, 2);
  auto const separate = layouts.front().places;
  struct Pair
  {
    int first, second, shift;
    char const* name;
  };
  for (Pair pair : {Pair{0, 1, 0, "bus A's channels identical"}, Pair{2, 3, 0, "bus B's channels identical"},
                    Pair{0, 1, 1, "bus A's channels one apart"}, Pair{0, 2, 0, "the buses' first channels identical"},
                    Pair{1, 3, 1, "the buses' second channels one apart"}})
  {
    auto places = separate;
    places[std::size_t(pair.second)] = {places[std::size_t(pair.first)].slot, pair.shift};
    layouts.push_back({pair.name, places, pair.shift == 0});
  }
  for (bool midSide : {false, true})
  {
    SCOPED_TRACE(midSide ? "mid/side" : "left/right");
    auto const call = [](auto f, Pointers const& p, int n) { f(p[0], p[1], p[2], p[3], p[4], p[5], n); };
    auto const reference = [midSide](Pointers const& p, int n, BuildInfo const&) {
      MixReference::SplitPair(p[0], p[1], p[2], p[3], p[4], p[5], n, midSide);
    };
    if (midSide)
      CheckLayouts(MKERNEL_TEST_BUILDS(MArray_SplitMS_Float), 6, layouts, call, reference);
    else
      CheckLayouts(MKERNEL_TEST_BUILDS(MArray_SplitLR_Float), 6, layouts, call, reference);
  }
}
