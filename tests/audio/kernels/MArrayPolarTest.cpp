#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "platform/accelerate/MVectorDSP.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
  using MKernelTest::BitsOf;

  struct Builds
  {
    char const* name;
    int minimumLevel;
    void (*phase)(float const*, float*, int);
    void (*magnitude)(float const*, float*, int);
    void (*polar)(float const*, float*, float*, int);
    void (*cartesian)(float const*, float const*, float*, int);
  };

#define VH_POLAR_BUILD(name, level, suffix)                                                                            \
  Builds                                                                                                               \
  {                                                                                                                    \
    name, level, &MArray_Phase_Float##suffix, &MArray_Magnitude_Float##suffix, &MArray_CartesianToPolar_Float##suffix, \
        &MArray_PolarToCartesian_Float##suffix                                                                         \
  }

  std::vector<Builds> AllBuilds()
  {
    return {VH_POLAR_BUILD("Default", 0, _Default), VH_POLAR_BUILD("AVX2", 8, _AVX2),
            VH_POLAR_BUILD("AVX512", 8, _AVX512),
            Builds{"pointers", 0, [](float const* p, float* o, int n) { MArray_Phase_FloatPtr(p, o, n); },
                   [](float const* p, float* o, int n) { MArray_Magnitude_FloatPtr(p, o, n); },
                   [](float const* p, float* m, float* o, int n) { MArray_CartesianToPolar_FloatPtr(p, m, o, n); },
                   [](float const* m, float const* p, float* o, int n) { MArray_PolarToCartesian_FloatPtr(m, p, o, n); }}};
  }

  /// Pairs with every edge the fast paths hand back to the C library (±0 in all four combinations, ±∞, NaN,
  /// denormals, FLT_MAX), then random pairs over 80 binades.
  std::vector<float> EdgePairs(int count)
  {
    float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    float const tiny = std::numeric_limits<float>::denorm_min(), big = std::numeric_limits<float>::max();
    std::vector<float> p{0, 0, -0.0f, 0, 0, -0.0f, -0.0f, -0.0f, 1, 0, -1, 0, 0, 1, 0, -1, inf, 0, -inf, inf, nan,
                         1, 1, nan, tiny, -tiny, big, big, -big, 1e-30f, 1e30f, -1e-38f, 3, 4, -2, -1e-7f};
    std::mt19937 engine(31);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 40);
    while (int(p.size()) < 2 * count)
      p.push_back(std::ldexp(uniform(engine), exponent(engine)));
    p.resize(std::size_t(2 * count));
    return p;
  }

  /// Phases at the zeros, near and beyond the fast path's ±8192, non-finite, and random ones of a few turns and of
  /// hundreds, with magnitudes from 0 to 4.
  void EdgePhases(int count, std::vector<float>& magnitude, std::vector<float>& phase)
  {
    float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    phase = {0, -0.0f, float(M_PI), -float(M_PI), 8191.5f, 8193.25f, -1e6f, inf, -inf, nan, 1e-30f, 3.0e4f};
    std::mt19937 engine(37);
    std::uniform_real_distribution<float> wide(-1000, 1000), narrow(-13, 13), level(0, 4);
    while (int(phase.size()) < count)
      phase.push_back(phase.size() % 2 ? wide(engine) : narrow(engine));
    phase.resize(std::size_t(count));
    magnitude.assign(std::size_t(count), 1.0f);
    for (std::size_t i = 12; i < magnitude.size(); ++i)
      magnitude[i] = level(engine);
  }

  /// Magnitudes of +0 in whole groups of eight bins and in parts of groups (a −0, a double too small for a float and
  /// one loud bin among them), under phases in every quadrant: ±0, denormals, ±1e-30, a float either side of each
  /// multiple of π/4 up to ±4π, near ±8192, beyond it and NaN (those groups take the full form), random ones.
  void GapPhases(int count, std::vector<double>& magnitude, std::vector<double>& phase)
  {
    float const tiny = std::numeric_limits<float>::denorm_min();
    std::vector<float> p{0.0f, -0.0f, tiny, -tiny, 1e-30f, -1e-30f, 8191.9f, -8191.9f};
    for (int k = -16; k <= 16; ++k)
    {
      float const at = float(k * M_PI / 4);
      for (float x : {std::nextafter(at, -1e9f), at, std::nextafter(at, 1e9f)})
        p.push_back(x);
    }
    std::mt19937 engine(43);
    std::uniform_real_distribution<float> wide(-1000, 1000), narrow(-13, 13);
    while (int(p.size()) < count)
      p.push_back(p.size() % 3 ? narrow(engine) : wide(engine));
    p.resize(std::size_t(count));
    phase.assign(p.begin(), p.end());
    magnitude.assign(std::size_t(count), 0.0);
    for (std::size_t i = 0; i < magnitude.size(); ++i)
      switch (i / 8 % 8)
      {
      case 3: // one loud bin
        magnitude[i] = i % 8 == 5 ? 2.5 : 0.0;
        break;
      case 4: // a −0 and a magnitude that rounds to +0
        magnitude[i] = i % 8 == 2 ? -0.0 : i % 8 == 6 ? 1e-50 : 0.0;
        break;
      case 6: // beyond the fast path, then a NaN phase
        phase[i] = i % 8 == 1 ? 8192.5 : i % 8 == 4 ? std::numeric_limits<double>::quiet_NaN() : phase[i];
        break;
      case 7:
        magnitude[i] = double(i % 5);
        break;
      default:
        break;
      }
  }

  bool SameBits(std::vector<float> const& a, std::vector<float> const& b)
  {
    if (a.size() != b.size())
      return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (BitsOf(a[i]) != BitsOf(b[i]))
        return false;
    return true;
  }
} // namespace

// Every build and the pointer give the platform's forms bit for bit, at counts around the eight-lane groups (a tail
// of every length), with guard values past the count left alone.
TEST(MArrayPolar, EveryBuildGivesThePlatformFormsBitForBit)
{
  float const guard = -1234.5f;
  for (Builds const& b : AllBuilds())
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int count : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 64, 1003})
    {
      SCOPED_TRACE(testing::Message() << b.name << ", count " << count);
      std::vector<float> const pairs = EdgePairs(std::max(count, 1));
      std::vector<float> phase(std::size_t(count) + 1, guard), magnitude = phase, m2 = phase, p2 = phase;
      std::vector<float> expectedPhase = phase, expectedMagnitude = phase;
      b.phase(pairs.data(), phase.data(), count);
      b.magnitude(pairs.data(), magnitude.data(), count);
      b.polar(pairs.data(), m2.data(), p2.data(), count);
      MVectorDSP::Phase(pairs.data(), expectedPhase.data(), count);
      MVectorDSP::Magnitude(pairs.data(), expectedMagnitude.data(), count);
      EXPECT_TRUE(SameBits(phase, expectedPhase));
      EXPECT_TRUE(SameBits(magnitude, expectedMagnitude));
      EXPECT_TRUE(SameBits(p2, expectedPhase));
      EXPECT_TRUE(SameBits(m2, expectedMagnitude));

      std::vector<float> m, p;
      EdgePhases(std::max(count, 1), m, p);
      std::vector<float> cartesian(2 * std::size_t(count) + 1, guard), expected = cartesian;
      b.cartesian(m.data(), p.data(), cartesian.data(), count);
      MVectorDSP::PolarToCartesian(m.data(), p.data(), expected.data(), count);
      EXPECT_TRUE(SameBits(cartesian, expected));
      EXPECT_EQ(BitsOf(cartesian.back()), BitsOf(guard));
    }
  }
}

// The sum of the polar form from doubles: the platform's float form of the rounded inputs added onto the pairs, bit for
// bit in every build and through the pointer (double inputs that round across the fast path's limit, infinities and
// NaNs included), with and without the copy, guard values past the count left alone.
TEST(MArrayPolar, AddingThePolarFormOfDoublesIsTheFloatFormAdded)
{
  using AddPolar = void (*)(double const*, double const*, float*, float*, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    AddPolar add;
  };
  Build const builds[] = {{"Default", 0, &MArray_AddPolarDouble_Float_Default},
                          {"AVX2", 8, &MArray_AddPolarDouble_Float_AVX2},
                          {"AVX512", 8, &MArray_AddPolarDouble_Float_AVX512},
                          {"pointer", 0, [](double const* m, double const* p, float* y, float* c, int n) {
                             MArray_AddPolarDouble_FloatPtr(m, p, y, c, n);
                           }}};
  float const guard = -1234.5f;
  std::mt19937 engine(41);
  std::uniform_real_distribution<double> fine(-1e-3, 1e-3);
  for (Build const& b : builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int count : {0, 1, 7, 8, 9, 16, 23, 1023})
      for (bool copying : {false, true})
      {
        SCOPED_TRACE(testing::Message() << b.name << ", count " << count << (copying ? ", copied" : ""));
        std::vector<float> mf, pf;
        EdgePhases(std::max(count, 1), mf, pf);
        std::vector<double> m(mf.begin(), mf.end()), p(pf.begin(), pf.end());
        for (std::size_t i = 0; i < m.size(); ++i)
        {
          m[i] += fine(engine) * m[i];
          p[i] += std::isfinite(p[i]) ? fine(engine) : 0.0;
        }
        if (count > 3)
          p[3] = 8192.0004; // rounds to 8192 in float: inside the fast path
        std::vector<float> const start = EdgePairs(count + 1);
        std::vector<float> y = start, copy(start.size(), guard), expected = start;
        int const used = count;
        b.add(m.data(), p.data(), y.data() + 2, copying ? copy.data() + 2 : nullptr, used);
        std::vector<float> rm(std::size_t(used) + 1), rp(std::size_t(used) + 1), pairs(2 * std::size_t(used) + 2);
        for (int i = 0; i < used; ++i)
        {
          rm[std::size_t(i)] = float(m[std::size_t(i)]);
          rp[std::size_t(i)] = float(p[std::size_t(i)]);
        }
        MVectorDSP::PolarToCartesian(rm.data(), rp.data(), pairs.data(), used);
        for (int i = 0; i < 2 * used; ++i)
          expected[std::size_t(i) + 2] = pairs[std::size_t(i)] + start[std::size_t(i) + 2];
        EXPECT_TRUE(SameBits(y, expected));
        for (std::size_t i = 0; i < copy.size(); ++i)
        {
          bool const inside = copying && i >= 2 && i < 2 + 2 * std::size_t(used);
          ASSERT_EQ(BitsOf(copy[i]), BitsOf(inside ? expected[i] : guard)) << i;
        }
      }
  }
}

// The same sum onto a scaled source: source·gain (rounded once) plus the platform's float form, then the pairs times
// the scale and the copy without it, bit for bit in every build and through the pointer, so a caller may fold a dry
// gain and an output gain pass into it; zero gains (±0 of negative sources, NaN of infinite ones) and the zero
// magnitudes of a frame's gaps (whose signed zeros the sums keep) included, guard values past the count left alone.
// The magnitudes read are cleared (the next frame's moves start from them).
TEST(MArrayPolar, AddingThePolarFormOntoAScaledSourceIsTheScaledSourcePlusTheFloatForm)
{
  using AddPolarOnto = void (*)(double*, double const*, float const*, float, float, float*, float*, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    AddPolarOnto add;
  };
  Build const builds[] = {
      {"Default", 0, &MArray_AddPolarDoubleOnto_Float_Default},
      {"AVX2", 8, &MArray_AddPolarDoubleOnto_Float_AVX2},
      {"AVX512", 8, &MArray_AddPolarDoubleOnto_Float_AVX512},
      {"pointer", 0, [](double* m, double const* p, float const* x, float g, float s, float* y, float* c, int n) {
         MArray_AddPolarDoubleOnto_FloatPtr(m, p, x, g, s, y, c, n);
       }}};
  float const guard = -1234.5f;
  for (Build const& b : builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (int count : {0, 1, 7, 8, 9, 16, 23, 1023})
      for (auto [gain, scale] : std::initializer_list<std::pair<float, float>>{
               {0.0f, 1.0f}, {0.37f, 1.0f}, {-1.0f, 1.0f}, {0.0f, 4.8828125e-4f}, {0.37f, 0.3f}, {-1.0f, -2.5f}})
        for (bool copying : {false, true})
          for (bool gaps : {false, true})
          {
            SCOPED_TRACE(testing::Message() << b.name << ", count " << count << ", gain " << gain << ", scale " << scale
                                            << (copying ? ", copied" : "") << (gaps ? ", gaps" : ""));
            std::vector<float> mf, pf;
            EdgePhases(std::max(count, 1), mf, pf);
            std::vector<double> m(mf.begin(), mf.end()), p(pf.begin(), pf.end());
            if (gaps)
              GapPhases(std::max(count, 1), m, p);
            std::vector<float> const source = EdgePairs(count + 1);
            std::vector<float> y(source.size(), guard), copy(source.size(), guard), expected = y;
            std::vector<float> sums = y;
            std::vector<double> const read = m;
            m.push_back(-0.5); // a guard past the count
            b.add(m.data(), p.data(), source.data() + 2, gain, scale, y.data() + 2, copying ? copy.data() + 2 : nullptr,
                  count);
            // Every magnitude read is +0 afterwards, the others and the guard left alone; the expected sums use the
            // values read.
            for (std::size_t i = 0; i < m.size(); ++i)
              ASSERT_EQ(BitsOf(m[i]), BitsOf(i < std::size_t(count) ? 0.0 : i < read.size() ? read[i] : -0.5)) << i;
            m = read;
            std::vector<float> rm(std::size_t(count) + 1), rp(std::size_t(count) + 1);
            std::vector<float> pairs(2 * std::size_t(count) + 2);
            for (int i = 0; i < count; ++i)
            {
              rm[std::size_t(i)] = float(m[std::size_t(i)]);
              rp[std::size_t(i)] = float(p[std::size_t(i)]);
            }
            MVectorDSP::PolarToCartesian(rm.data(), rp.data(), pairs.data(), count);
            for (int i = 0; i < 2 * count; ++i)
            {
              float const dry = source[std::size_t(i) + 2] * gain;
              sums[std::size_t(i) + 2] = pairs[std::size_t(i)] + dry;
              expected[std::size_t(i) + 2] = sums[std::size_t(i) + 2] * scale;
            }
            EXPECT_TRUE(SameBits(y, expected));
            for (std::size_t i = 0; i < copy.size(); ++i)
            {
              bool const inside = copying && i >= 2 && i < 2 + 2 * std::size_t(count);
              ASSERT_EQ(BitsOf(copy[i]), BitsOf(inside ? sums[i] : guard)) << i;
            }
          }
  }
}

// The kernels the pointers select on this run (once per forced level) against numpy's arctan2, hypot, cos and sin.
TEST(MArrayPolar, SelectedBuildAgainstNumpy)
{
  int const n = 1003;
  std::vector<float> const pairs = EdgePairs(n);
  std::vector<float> re(n), im(n), phase(n), magnitude(n);
  for (int k = 0; k < n; ++k)
  {
    re[std::size_t(k)] = pairs[2 * std::size_t(k)];
    im[std::size_t(k)] = pairs[2 * std::size_t(k) + 1];
  }
  MArray_CartesianToPolar_FloatPtr(pairs.data(), magnitude.data(), phase.data(), n);
  MNumPyFloats::ExpectPolarAsNumPy(re, im, phase, magnitude);

  std::vector<float> m, p;
  EdgePhases(n, m, p);
  std::vector<float> cartesian(2 * std::size_t(n));
  MArray_PolarToCartesian_FloatPtr(m.data(), p.data(), cartesian.data(), n);
  std::vector<float> const expected = MNumPyFloats::NumPy(
      "r = np.empty(2 * len(a[0])); r[0::2] = a[1] * np.cos(a[0]); r[1::2] = a[1] * np.sin(a[0])", {p, m});
  ASSERT_EQ(expected.size(), cartesian.size());
  double worst = 0;
  for (std::size_t i = 0; i < cartesian.size(); ++i)
  {
    if (std::isnan(expected[i]))
    {
      EXPECT_TRUE(std::isnan(cartesian[i])) << i;
      continue;
    }
    worst = std::max(worst, std::fabs(double(cartesian[i]) - double(expected[i])) / std::max(double(m[i / 2]), 1e-30));
  }
  EXPECT_LE(worst, 2e-7) << "cosines and sines within 1e-7, the product rounded once";
  EXPECT_TRUE(std::signbit(cartesian[3])) << "sin(−0) is −0";
}
