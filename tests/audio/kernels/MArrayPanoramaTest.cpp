// Every build of the panorama and stereo-width kernels against the scalar reference: counts around the short-block
// limits, accumulation and sample gains, and outputs separate from, identical to or overlapping the inputs.
#include "MArrayPanoramaReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace MKernelTest;
using Pointers = std::vector<float*>;

namespace
{
  /// Arrays are numbered dstLeft, dstRight, srcLeft, srcRight and, with gains, sampleGains.
  std::vector<Layout> StereoLayouts(bool withGains)
  {
    std::vector<Layout> layouts = StandardLayouts(2, withGains ? 3 : 2);
    // A copy, since the push_back below may reallocate the vector and would leave a reference
    // dangling.
    auto base = layouts.front().places;
    auto with = [&](std::string name, std::initializer_list<std::pair<int, Place>> changes) {
      // Each layout starts from a fresh copy of base, so changes from one call do not carry over
      // into the next.
      auto p = base;
      for (auto const& [array, place] : changes)
        p[array] = place;
      layouts.push_back({std::move(name), p, true});
    };
    with("in place", {{0, base[2]}, {1, base[3]}});
    // Here writing the left output destroys the right input of the same index, which shows whether
    // both inputs were read first.
    with("in place, crosswise", {{0, base[3]}, {1, base[2]}});
    with("mono source", {{3, base[2]}});
    with("mono source, left in place", {{3, base[2]}, {0, base[2]}});
    // Both outputs and both sources share one place, so the right output, written last, is what
    // remains; when accumulating it adds to the left result just stored.
    with("mono source, both in place", {{3, base[2]}, {0, base[2]}, {1, base[2]}});
    return layouts;
  }

  PanReference::Arrays ArraysOf(Pointers const& p, bool withGains)
  {
    // Without gains the tests ask for four arrays only, so p[4] must not be read then.
    return {p[0], p[1], p[2], p[3], withGains ? p[4] : nullptr};
  }

  struct Flags
  {
    bool accumulate, gains;
  };
  Flags const allFlags[] = {{false, false}, {true, false}, {false, true}, {true, true}};

  // Shorter list than the mixing kernels: four flag combinations times many layouts.
  LayoutOptions StereoOptions()
  {
    LayoutOptions o;
    // 7 and 8 straddle the four-lane threshold, 15 and 16 the eight-lane one. 17, 33 and 257 leave
    // a single sample after the vector part, while −3 and 0 must process nothing.
    o.counts = {-3, 0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 31, 33, 64, 257};
    return o;
  }

  float const notANumber = std::numeric_limits<float>::quiet_NaN();

  // Starts and steps of the interpolated width whose double ramp lands next to float midpoints, so the lane
  // scheme and the fused set-up show in the results.
  double const laneWidth = 0x1.0ae401e17e734p+1, laneWidthStep = 0x1.b22f90a2b2eeep-3;
}

TEST(MArrayPanorama, ConstantPanMatchesTheReference)
{
  // Both zeros take the p ≥ 0 row and NaN the other. At ±1 one direct coefficient becomes 0, so
  // that channel is moved wholly to the other side.
  for (float pan : {0.3f, -0.45f, 0.0f, -0.0f, 1.0f, -1.0f, 0.999f, notANumber})
    for (Flags f : allFlags)
    {
      SCOPED_TRACE(testing::Message() << "pan " << pan << ", accumulate " << f.accumulate << ", gains " << f.gains);
      float const gain = 0.8f;
      // The array count has to agree with the layouts: five exactly when StereoLayouts was asked
      // for gains. The first lambda runs the kernel, the second the reference with the fused
      // setting of the build under test.
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_Panorama_Float), f.gains ? 5 : 4, StereoLayouts(f.gains),
        [&](auto fn, Pointers const& p, int n) {
          fn(p[0], p[1], p[2], p[3], n, gain, pan, f.accumulate, f.gains ? p[4] : nullptr);
        },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          PanReference::Panorama(ArraysOf(p, f.gains), n, gain, pan, f.accumulate, b.fused);
        },
        StereoOptions());
    }
}

TEST(MArrayPanorama, PanLawMatchesTheReference)
{
  struct Case
  {
    float pan, law;
  };
  // The first case has factor 0.7, turning the coefficients 0.44, 0.66 and 1.1 into 0.308, 0.462
  // and 0.77. A law above 1 boosts instead, and at pan 0 the factor is 1 whatever the law.
  for (Case c : {Case{0.6f, 0.5f}, Case{-0.25f, 1.4125f}, Case{-1.0f, 0.5f}, Case{0.0f, 0.7f}})
    for (Flags f : allFlags)
    {
      SCOPED_TRACE(testing::Message() << "pan " << c.pan << ", law " << c.law << ", accumulate " << f.accumulate);
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_PanoramaLaw_Float), f.gains ? 5 : 4, StereoLayouts(f.gains),
        [&](auto fn, Pointers const& p, int n) {
          fn(p[0], p[1], p[2], p[3], n, 1.1f, c.pan, c.law, f.accumulate, f.gains ? p[4] : nullptr);
        },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          PanReference::PanoramaLaw(ArraysOf(p, f.gains), n, 1.1f, c.pan, c.law, f.accumulate, b.fused);
        },
        StereoOptions());
    }
}

TEST(MArrayPanorama, RampedPanMatchesTheReference)
{
  // The first ramp reaches the centre near index 14 and runs below −1 from about index 35; FoldPan
  // does not clamp, so its rr turns negative there. The second crosses zero between indices 15 and
  // 16.
  struct Ramp
  {
    float gain, gainStep, pan, panStep;
  };
  // The last ramp runs from −1 across the centre with step 2/count (set per count below).
  for (Ramp r : {Ramp{0.9f, -0.01f, 0.7f, -0.05f}, Ramp{1.0f, 0.0f, -0.2f, 0.013f}, Ramp{0.5f, 0.02f, -1.0f, 0.0f}})
    for (Flags f : allFlags)
    {
      SCOPED_TRACE(testing::Message() << "pan " << r.pan << " step " << r.panStep << ", accumulate " << f.accumulate
                                      << ", gains " << f.gains);
      // A zero panStep in the table selects the count-dependent step: four samples give 0.5, hence
      // pans −1, −0.5, 0 and 0.5. The max keeps counts 0 and −3 from dividing by zero or reversing
      // the ramp. Kernel and reference both call this, so they get the same step.
      auto panStep = [&](int n) { return r.panStep != 0.0f ? r.panStep : 2.0f / static_cast<float>(std::max(n, 1)); };
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_PanoramaIncreasing_Float), f.gains ? 5 : 4, StereoLayouts(f.gains),
        [&](auto fn, Pointers const& p, int n) {
          fn(p[0], p[1], p[2], p[3], n, r.gain, r.gainStep, r.pan, panStep(n), f.accumulate,
             f.gains ? p[4] : nullptr);
        },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          PanReference::PanoramaIncreasing(ArraysOf(p, f.gains), n, r.gain, r.gainStep, r.pan, panStep(n),
                                           f.accumulate, b);
        },
        StereoOptions());
      // The same pan and gain ramps again, now with a law that rises from 0.7 and passes 1 between
      // samples 14 and 15, so the factor goes from cutting to boosting.
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_PanoramaLawIncreasing_Float), f.gains ? 5 : 4, StereoLayouts(f.gains),
        [&](auto fn, Pointers const& p, int n) {
          fn(p[0], p[1], p[2], p[3], n, r.gain, r.gainStep, r.pan, panStep(n), 0.7f, 0.021f, f.accumulate,
             f.gains ? p[4] : nullptr);
        },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          PanReference::PanoramaLawIncreasing(ArraysOf(p, f.gains), n, r.gain, r.gainStep, r.pan, panStep(n), 0.7f,
                                              0.021f, f.accumulate, b);
        },
        StereoOptions());
    }
}

TEST(MArrayPanorama, WideningMatchesTheReference)
{
  struct Case
  {
    float gain, pan, width;
  };
  // Width 1 leaves roughly the plain fold pan, and −1 swaps the channels before it. Width 0 makes
  // a and b both about 0.707, so with gain 1.2 and pan −0.6 the left coefficients are both about
  // 1.358 and the right ones about 0.339.
  for (Case c : {Case{1.0f, 0.0f, 1.0f}, Case{0.7f, 0.4f, 1.8f}, Case{1.2f, -0.6f, 0.0f}, Case{0.9f, 0.1f, -1.0f}})
    for (Flags f : allFlags)
    {
      SCOPED_TRACE(testing::Message() << "pan " << c.pan << ", width " << c.width << ", accumulate " << f.accumulate);
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_PanoramaWidening_Float), f.gains ? 5 : 4, StereoLayouts(f.gains),
        [&](auto fn, Pointers const& p, int n) {
          fn(p[0], p[1], p[2], p[3], n, c.gain, c.pan, c.width, f.accumulate, f.gains ? p[4] : nullptr);
        },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          PanReference::PanoramaWidening(ArraysOf(p, f.gains), n, c.gain, c.pan, c.width, f.accumulate, b.fused);
        },
        StereoOptions());
    }
}

TEST(MArrayPanorama, StereoControlMatchesTheReference)
{
  // Width 1 and NaN copy (sample by sample where the arrays overlap); the others go through the width matrix.
  for (float width : {1.0f, notANumber, 0.0f, -1.0f, 1.5f, 0.25f, std::nextafter(1.0f, 2.0f)})
    for (bool normalize : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "width " << width << ", normalize " << normalize);
      // These kernels take neither an accumulate flag nor sample gains, so four arrays suffice and
      // the outputs are overwritten.
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_StereoControl_Float), 4, StereoLayouts(false),
        [&](auto fn, Pointers const& p, int n) { fn(p[0], p[1], p[2], p[3], n, width, normalize); },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          PanReference::StereoControl(ArraysOf(p, false), n, width, normalize, b.fused);
        },
        StereoOptions());
    }
}

TEST(MArrayPanorama, InterpolatedStereoControlMatchesTheReference)
{
  struct Ramp
  {
    double width, step;
  };
  // The second ramp passes width 1 near index 20. The third passes it near index 10 and turns
  // negative after about index 20, where the crossfeed outweighs the direct share.
  for (Ramp r : {Ramp{1.0, 0.0}, Ramp{0.0, 0.05}, Ramp{2.0, -0.1}, Ramp{laneWidth, laneWidthStep}})
    for (bool normalize : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "width " << r.width << " step " << r.step << ", normalize " << normalize);
      CheckLayouts(
        MKERNEL_TEST_BUILDS(MArray_StereoControlInterpolated_Float), 4, StereoLayouts(false),
        [&](auto fn, Pointers const& p, int n) { fn(p[0], p[1], p[2], p[3], n, r.width, r.step, normalize); },
        [&](Pointers const& p, int n, BuildInfo const& b) {
          // The whole build description is passed, not just its fused flag, because the width ramp
          // also depends on the vector count and the number of lanes.
          PanReference::StereoControlInterpolated(ArraysOf(p, false), n, r.width, r.step, normalize, b);
        },
        StereoOptions());
    }
}
