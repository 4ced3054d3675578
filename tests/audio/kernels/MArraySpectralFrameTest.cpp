#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "kernel/containers/MVector2D.h"
#include "kernel/system/MRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
  using MKernelTest::BitsOf;
  using Point = MVector2DT<double>;

  struct Builds
  {
    char const* name;
    int minimumLevel;
    void (*compress)(float*, int, float, MInterpolation::FourthOrder const&, MInterpolation::FourthOrder const&,
                     double);
    void (*whiten)(float*, double*, int, double, double, double);
    void (*frequencies)(float const*, float*, double*, int, int, double, double);
    void (*follower)(float const*, double*, double const*, double, double, float*, int);
    void (*phases)(unsigned const*, float*, int, double);
    void (*stretched)(float*, float const*, int, int, double);
  };

#define VH_FRAME_BUILD(name, level, suffix)                                                                            \
  Builds                                                                                                               \
  {                                                                                                                    \
    name, level, &MArray_CompressQuartic_Float##suffix, &MArray_WhitenMagnitudes_Float##suffix,                        \
        &MArray_BinFrequencies_Float##suffix, &MArray_SpectralFollower_Float##suffix,                                  \
        &MArray_PhasesFromDraws_Float##suffix, &MArray_MultiplyByStretched_Float##suffix                               \
  }

  std::vector<Builds> AllBuilds()
  {
    return {VH_FRAME_BUILD("Default", 0, _Default), VH_FRAME_BUILD("AVX2", 8, _AVX2),
            VH_FRAME_BUILD("AVX512", 8, _AVX512),
            Builds{"pointers", 0,
                   [](float* m, int n, float p, MInterpolation::FourthOrder const& l,
                      MInterpolation::FourthOrder const& u, double s) { MArray_CompressQuartic_FloatPtr(m, n, p, l, u, s); },
                   [](float* m, double* s, int n, double q, double f, double a) {
                     MArray_WhitenMagnitudes_FloatPtr(m, s, n, q, f, a);
                   },
                   [](float const* p, float* v, double* f, int a, int b, double adv, double w) {
                     MArray_BinFrequencies_FloatPtr(p, v, f, a, b, adv, w);
                   },
                   [](float const* p, double* s, double const* r, double a, double h, float* m, int n) {
                     MArray_SpectralFollower_FloatPtr(p, s, r, a, h, m, n);
                   },
                   [](unsigned const* d, float* p, int n, double s) { MArray_PhasesFromDraws_FloatPtr(d, p, n, s); },
                   [](float* a, float const* m, int f, int t, double phi) {
                     MArray_MultiplyByStretched_FloatPtr(a, m, f, t, phi);
                   }}};
  }

  // The plain loops the kernels replaced in the morph and the pitch analysis, as they were written there.
  // The compressor's float element loop (the coefficients rounded to float, FourthOrder::Get's order).
  float QuarticInFloat(MInterpolation::FourthOrder const& c, float x)
  {
    float const shifted = x + float(c.offset);
    float const u = shifted > 0.0f ? shifted : 0.0f;
    float const u2 = u * u;
    return u2 * (float(c.a3) * u + (float(c.a2) + float(c.a4) * u2)) + float(c.a1) * u + float(c.a0);
  }

  void CompressReference(float* m, int count, float peak, MInterpolation::FourthOrder const& lower,
                         MInterpolation::FourthOrder const& upper, double split)
  {
    float const inverse = 1.0f / peak;
    for (int j = 0; j < count; ++j)
    {
      float const s = m[j] == peak ? 1.0f : std::sqrt(m[j] * inverse);
      float const a = QuarticInFloat(lower, s), b = QuarticInFloat(upper, s);
      float const y = s < float(split) ? a : b;
      m[j] = y * y * peak;
    }
  }

  // The compressor's curve in double, the exact form the float kernel rounds.
  void CompressInDouble(float* m, int count, float peak, MInterpolation::FourthOrder const& lower,
                        MInterpolation::FourthOrder const& upper, double split)
  {
    for (int j = 0; j < count; ++j)
    {
      double const s = std::sqrt(double(m[j]) / double(peak));
      double const y = s < split ? lower.Get(s) : upper.Get(s);
      m[j] = float(y * y * double(peak));
    }
  }

  // The whitening's element loop: the power in double, the root and the mix (two positive parts) in float.
  void WhitenReference(float* m, double* S, int count, double q, double floor, double amount)
  {
    for (int j = 0; j < count; ++j)
    {
      float const x = m[j];
      float const p = x * x;
      S[j] = double(p) + (S[j] - double(p)) * q;
      m[j] = x * float(1.0 - amount) + x / std::max(std::sqrt(float(S[j])), float(floor)) * float(amount);
    }
  }

  // The whitening wholly in double, the form the float root and mix round.
  void WhitenInDouble(float* m, double* S, int count, double q, double floor, double amount)
  {
    for (int j = 0; j < count; ++j)
    {
      double const x = m[j];
      float const p = float(x) * float(x);
      S[j] = double(p) + (S[j] - double(p)) * q;
      m[j] = float(x + (x / std::max(std::sqrt(S[j]), floor) - x) * amount);
    }
  }

  void FrequenciesReference(float const* phase, float* previous, double* frequency, int from, int to, double advance,
                            double binWidth)
  {
    double const pi = 3.141592653589793;
    for (int k = from; k < to; ++k)
    {
      double const raw = double(phase[k]) - (double(previous[k]) + advance * k);
      previous[k] = phase[k];
      double const d = std::fabs(raw) <= std::numeric_limits<double>::max() ? raw : 0.0;
      int const m = (int(std::fabs(d) * (1 / pi)) + 1) / 2;
      double const wrapped = d - 2 * pi * double(m) * (d < 0 ? -1 : 1);
      frequency[k] = (k + wrapped * (1 / advance)) * binWidth;
    }
  }

  // The reverb language's follower and random phases as the processor wrote them, on (P, g) records with a
  // release factor per bin.
  void FollowerReference(float const* pairs, double* state, double const* release, double attack, double hold,
                         float* magnitude, int count)
  {
    for (int k = 0; k < count; ++k)
    {
      float const re = pairs[2 * k];
      float const im = pairs[2 * k + 1];
      double const power = double(re * re + im * im);
      double const held = state[2 * k] * hold;
      state[2 * k] = std::max(held, power);
      double const target = std::sqrt(state[2 * k]);
      double const g = state[2 * k + 1];
      double const coefficient = target > g ? attack : release[k];
      state[2 * k + 1] = (g - target) * coefficient + target;
      magnitude[k] = float(state[2 * k + 1]);
    }
  }

  /// The follower as FollowerReference with the target's root taken in float, as the random-phase kernel takes it.
  void FollowerFloatRootReference(float const* pairs, double* state, double const* release, double attack,
                                  double hold, float* magnitude, int count)
  {
    for (int k = 0; k < count; ++k)
    {
      float const re = pairs[2 * k];
      float const im = pairs[2 * k + 1];
      double const power = double(re * re + im * im);
      double const held = state[2 * k] * hold;
      state[2 * k] = std::max(held, power);
      double const target = double(std::sqrt(float(state[2 * k])));
      double const g = state[2 * k + 1];
      double const coefficient = target > g ? attack : release[k];
      state[2 * k + 1] = (g - target) * coefficient + target;
      magnitude[k] = float(state[2 * k + 1]);
    }
  }

  void PhasesReference(unsigned const* draws, float* phase, int count, double scale)
  {
    for (int i = 0; i < count; ++i)
      phase[i] = float(double(draws[i] == 0xFFFFFFFFu ? 0u : draws[i]) * scale);
  }

  // The morph's formant read as the frame wrote it.
  void StretchedReference(float* a, float const* b, int from, int to, double phi)
  {
    for (int j = from; j < to; ++j)
    {
      double const x = j * phi;
      int const i = int(x);
      a[j] = float(a[j] * (b[i] + (b[i + 1] - b[i]) * (x - i)));
    }
  }

  template <typename T>
  bool SameBits(std::vector<T> const& a, std::vector<T> const& b)
  {
    if (a.size() != b.size())
      return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (BitsOf(a[i]) != BitsOf(b[i]))
        return false;
    return true;
  }

  /// Magnitudes over 60 dB with exact zeros, the largest one and a NaN among them.
  std::vector<float> Magnitudes(int count, std::mt19937& engine)
  {
    std::uniform_real_distribution<float> db(-60, 0);
    std::vector<float> m(std::size_t(count) + 1, -7.0f); // the last value guards the end
    for (int j = 0; j < count; ++j)
      m[std::size_t(j)] = j % 11 == 3 ? 0.0f : std::pow(10.0f, db(engine) / 20.0f);
    return m;
  }

  /// A follower frame of `count` bins: pairs over three decades with a NaN and an empty bin, levels below 0.3 (bin
  /// 3's NaN with `nanLevel`), release factors in [0, 1).
  struct FollowerFrame
  {
    std::vector<float> pairs;
    std::vector<double> state, release;
  };
  FollowerFrame RandomFollowerFrame(std::mt19937& engine, int count, bool nanLevel)
  {
    std::uniform_real_distribution<float> part(-1, 1);
    std::uniform_real_distribution<double> unit(0, 1);
    FollowerFrame f;
    f.pairs.resize(2 * std::size_t(count) + 2);
    for (float& x : f.pairs)
      x = part(engine) * std::pow(10.0f, -3.0f * float(unit(engine)));
    if (count > 5)
    {
      f.pairs[10] = std::numeric_limits<float>::quiet_NaN();
      f.pairs[4] = f.pairs[5] = 0.0f;
    }
    f.state.resize(2 * std::size_t(count) + 2);
    f.release.resize(std::size_t(count) + 1);
    for (double& x : f.state)
      x = unit(engine) * 0.3;
    for (double& x : f.release)
      x = unit(engine);
    if (nanLevel && count > 3)
      f.state[7] = std::numeric_limits<double>::quiet_NaN(); // bin 3's level
    return f;
  }
} // namespace

// Every build and the pointer give the plain loops' bits, at counts around the vector widths, on curves of both
// bends, a split inside the range, NaN and zero magnitudes, and the floor of the whitening reached.
TEST(MArraySpectralFrame, EveryBuildGivesThePlainLoopsBitForBit)
{
  MInterpolation::FourthOrder lower{}, upper{};
  lower.Initialize(Point(0, 0), Point(0.5, 0.7), 0.6);
  upper.Initialize(Point(0.5, 0.7), Point(1, 1), -0.4);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (Builds const& b : AllBuilds())
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    std::mt19937 engine(41);
    for (int count : {0, 1, 2, 3, 5, 8, 13, 16, 31, 1025})
    {
      SCOPED_TRACE(testing::Message() << b.name << ", count " << count);
      std::vector<float> m = Magnitudes(count, engine);
      if (count > 4)
        m[4] = nan;
      std::vector<float> expected = m;
      b.compress(m.data(), count, 1.0f, lower, upper, 0.5);
      CompressReference(expected.data(), count, 1.0f, lower, upper, 0.5);
      EXPECT_TRUE(SameBits(m, expected));

      std::vector<double> S(std::size_t(count) + 1), expectedS;
      std::uniform_real_distribution<double> power(0, 0.5);
      for (double& s : S)
        s = power(engine);
      expectedS = S;
      m = expected;
      b.whiten(m.data(), S.data(), count, 0.93, 1e-3, 0.75);
      WhitenReference(expected.data(), expectedS.data(), count, 0.93, 1e-3, 0.75);
      EXPECT_TRUE(SameBits(m, expected));
      EXPECT_TRUE(SameBits(S, expectedS));

      // Phases within ±π and a few non-finite ones, from bin 1 (bin 0 and the end untouched).
      std::uniform_real_distribution<float> angle(-3.14159265f, 3.14159265f);
      std::vector<float> phase(std::size_t(count) + 1);
      for (float& p : phase)
        p = angle(engine);
      if (count > 6)
        phase[6] = std::numeric_limits<float>::infinity();
      std::vector<float> previous(phase.size());
      std::vector<double> frequency(phase.size(), -1.0);
      for (float& p : previous)
        p = angle(engine);
      std::vector<float> expectedPrevious = previous;
      std::vector<double> expectedFrequency = frequency;
      double const advance = 2 * 3.141592653589793 * 512 / 2048;
      b.frequencies(phase.data(), previous.data(), frequency.data(), 1, count, advance, 48000.0 / 2048);
      FrequenciesReference(phase.data(), expectedPrevious.data(), expectedFrequency.data(), 1, count, advance,
                           48000.0 / 2048);
      EXPECT_TRUE(SameBits(previous, expectedPrevious));
      EXPECT_TRUE(SameBits(frequency, expectedFrequency));
      EXPECT_EQ(frequency[0], -1.0) << "bins before `from` untouched";
      EXPECT_EQ(frequency.back(), -1.0) << "bins from `to` untouched";

      // Follower: pairs of many levels with a NaN and silence, held powers above and below, attack and release
      // chosen both ways.
      std::uniform_real_distribution<float> part(-1, 1);
      std::uniform_real_distribution<double> unit(0, 1);
      std::vector<float> pairs(2 * std::size_t(count) + 2);
      for (float& x : pairs)
        x = part(engine) * std::pow(10.0f, -3.0f * unit(engine));
      if (count > 5)
      {
        pairs[10] = nan;
        pairs[4] = pairs[5] = 0.0f;
      }
      std::vector<double> state(2 * std::size_t(count) + 2), release(std::size_t(count) + 1);
      for (double& x : state)
        x = unit(engine) * 0.3;
      for (double& x : release)
        x = unit(engine);
      std::vector<double> expectedState = state;
      std::vector<float> level(std::size_t(count) + 1, -7.0f), expectedLevel = level;
      for (int frame = 0; frame < 3; ++frame)
      {
        double const attack = unit(engine), hold = unit(engine);
        b.follower(pairs.data(), state.data(), release.data(), attack, hold, level.data(), count);
        FollowerReference(pairs.data(), expectedState.data(), release.data(), attack, hold, expectedLevel.data(),
                          count);
      }
      EXPECT_TRUE(SameBits(state, expectedState));
      EXPECT_TRUE(SameBits(level, expectedLevel));

      std::uniform_int_distribution<unsigned> draw;
      std::vector<unsigned> draws(std::size_t(count) + 1);
      for (unsigned& r : draws)
        r = draw(engine);
      if (count > 2)
      {
        draws[0] = 0xFFFFFFFFu;
        draws[1] = 0x80000000u;
        draws[2] = 0x7FFFFFFFu;
      }
      std::vector<float> phases(std::size_t(count) + 1, -7.0f), expectedPhases = phases;
      b.phases(draws.data(), phases.data(), count, 1.4629180796077717e-09);
      PhasesReference(draws.data(), expectedPhases.data(), count, 1.4629180796077717e-09);
      EXPECT_TRUE(SameBits(phases, expectedPhases));

      // Formant reads at shifts down and up an octave and a fraction, and wider steps, from bin 1; b holds exactly
      // the elements read (up to b[⌊(end − 1)·φ⌋ + 1]), so a read past them is caught by the address checks.
      for (double phi : {0.5, 0.943874, 1.0594631, 1.9999, 2.0, 3.25})
      {
        int const end = std::max(1, std::min(count, int(double(count) / phi)));
        int const read = end > 1 ? int(double(end - 1) * phi) + 2 : 1;
        std::vector<float> const guarded = Magnitudes(read, engine);
        std::vector<float> const source(guarded.begin(), guarded.end() - 1);
        std::vector<float> target = Magnitudes(count, engine);
        std::vector<float> expectedTarget = target;
        b.stretched(target.data(), source.data(), 1, end, phi);
        StretchedReference(expectedTarget.data(), source.data(), 1, end, phi);
        EXPECT_TRUE(SameBits(target, expectedTarget)) << phi;
      }
    }
  }
}

// The compressor at its fixed points: a curve through (0, 0) and (1, 1) keeps the peak and silence, and a straight
// line keeps every magnitude to rounding.
TEST(MArraySpectralFrame, CompressorKeepsThePeakAndSilence)
{
  MInterpolation::FourthOrder line{};
  line.Initialize(Point(0, 0), Point(1, 1), 0.0);
  std::vector<float> m{0.0f, 0.25f, 2.0f, 0.5f, 1e-6f, 0.0f, 1.0f, 2.0f, 1.5f};
  std::vector<float> const before = m;
  MArray_CompressQuartic_FloatPtr(m.data(), int(m.size()), 2.0f, line, line, 0.5);
  for (std::size_t j = 0; j < m.size(); ++j)
    EXPECT_NEAR(m[j], before[j], 1e-6f * before[j] + 1e-12f) << j;
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_FLOAT_EQ(m[2], 2.0f);
}

// In float the compressor stays within a few float roundings of the peak of the curve computed in double, for
// strong curves of both signs and magnitudes over 80 binades.
TEST(MArraySpectralFrame, FloatCompressorFollowsTheCurveInDouble)
{
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> binade(-80.0, 0.0);
  for (double curvature : {-1.0, -0.6, 0.3, 1.0})
  {
    SCOPED_TRACE(testing::Message() << "curvature " << curvature);
    MInterpolation::FourthOrder lower{}, upper{};
    lower.Initialize(Point(0, 0), Point(0.5, 0.5 + 0.3 * curvature), curvature);
    upper.Initialize(Point(0.5, 0.5 + 0.3 * curvature), Point(1, 1), -curvature);
    std::vector<float> m(1025);
    for (float& x : m)
      x = float(3.0 * std::exp2(binade(engine)));
    m[17] = 3.0f;
    std::vector<float> expected = m;
    MArray_CompressQuartic_FloatPtr(m.data(), int(m.size()), 3.0f, lower, upper, 0.5);
    CompressInDouble(expected.data(), int(expected.size()), 3.0f, lower, upper, 0.5);
    for (std::size_t j = 0; j < m.size(); ++j)
      EXPECT_NEAR(m[j], expected[j], 3.0 * 2e-6) << j;
  }
}

// The float root and mix of the whitening stay within float rounding of the double form over many frames, at
// magnitudes from far below the floor to far above it, the power state itself bit for bit the double one's.
TEST(MArraySpectralFrame, FloatWhiteningFollowsTheDoubleForm)
{
  std::mt19937 engine(11);
  std::uniform_real_distribution<double> binade(-60.0, 20.0);
  for (double amount : {0.3, 1.0})
  {
    SCOPED_TRACE(testing::Message() << "amount " << amount);
    std::vector<double> S(515, 0.0), expectedS = S;
    for (int frame = 0; frame < 40; ++frame)
    {
      std::vector<float> m(S.size());
      for (float& x : m)
        x = float(std::exp2(binade(engine)));
      std::vector<float> expected = m;
      MArray_WhitenMagnitudes_FloatPtr(m.data(), S.data(), int(m.size()), 0.989, 1e-4, amount);
      WhitenInDouble(expected.data(), expectedS.data(), int(expected.size()), 0.989, 1e-4, amount);
      ASSERT_TRUE(SameBits(S, expectedS));
      for (std::size_t j = 0; j < m.size(); ++j)
        ASSERT_NEAR(m[j], expected[j], 4e-7 * std::fabs(expected[j]) + 1e-30) << frame << " " << j;
    }
  }
}

namespace
{
  struct TransientBuilds
  {
    char const* name;
    int minimumLevel;
    void (*roots)(float*, double const*, int, double);
    void (*detection)(float*, float const*, double const*, double const*, int, double, double, double, int);
  };

  // The transient detector's per-sample steps as it wrote them, one sample at a time.
  void DetectionReference(float* out, float const* in, double const* sums, double const* previous, int count,
                          double scale, double sensitivity, double limit, int symmetric)
  {
    for (int i = 0; i < count; ++i)
    {
      double const a = std::max(sums[i] * scale, 1e-8);
      double const b = std::max(previous[i] * scale, 1e-8);
      double r = a / b;
      double w = 0;
      if (!(limit > 0))
        r = 1;
      if (symmetric == 0)
      {
        if (r > 1)
          w = std::min((r - 1) * sensitivity, limit) / limit;
      }
      else
      {
        if (r <= 1)
          r = 1 / r;
        w = std::min((r - 1) * sensitivity, limit) / limit;
      }
      out[i] = in ? float(w * in[i]) : float(w);
    }
  }

  /// Within one float rounding plus 1e-12 of the reference, NaN exactly where it is NaN.
  void ExpectNearDetection(std::vector<float> const& out, std::vector<float> const& expected)
  {
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      if (std::isnan(expected[i]))
        EXPECT_TRUE(std::isnan(out[i])) << i;
      else
        EXPECT_NEAR(out[i], expected[i], 1.2e-7 * std::fabs(expected[i]) + 1e-12) << i;
    }
  }
} // namespace

// The transient detector's roots and detection values, rises and falls, equal sums, sums below the floor, negative,
// NaN and infinite sums, both symmetries, with and without the input factor, an unset limit, in place: the roots are
// the one-sample-at-a-time bits; the detection values are the same bits in every build and the pointer, and within
// one float rounding (plus 1e-12) of the one-sample steps' ratio form, NaN where it is NaN.
TEST(MArraySpectralFrame, TransientStepsGiveTheSampleLoopsBitForBit)
{
  std::vector<TransientBuilds> const builds = {
      {"Default", 0, &MArray_RootOfScaledSums_Float_Default, &MArray_TransientDetection_Float_Default},
      {"AVX2", 8, &MArray_RootOfScaledSums_Float_AVX2, &MArray_TransientDetection_Float_AVX2},
      {"AVX512", 8, &MArray_RootOfScaledSums_Float_AVX512, &MArray_TransientDetection_Float_AVX512},
      {"pointers", 0, [](float* d, double const* s, int n, double k) { MArray_RootOfScaledSums_FloatPtr(d, s, n, k); },
       [](float* o, float const* i, double const* s, double const* p, int n, double k, double e, double l, int y) {
         MArray_TransientDetection_FloatPtr(o, i, s, p, n, k, e, l, y);
       }}};
  double const nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (TransientBuilds const& b : builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int count : {0, 1, 3, 4, 5, 9, 64, 67})
    {
      std::vector<double> sums(std::size_t(count) + 1), previous(sums.size());
      for (std::size_t i = 0; i < sums.size(); ++i)
      {
        sums[i] = 480 * unit(engine) * unit(engine);
        // Equal, close (where r − 1 loses digits) and far apart.
        double const apart = i % 3 == 1 ? 1 + 1e-5 * (unit(engine) - 0.5) : 0.5 + unit(engine);
        previous[i] = i % 3 == 0 ? sums[i] : sums[i] * apart;
      }
      double const special[] = {-1e-3, 0.0, 1e-12, nan, inf, -0.0};
      for (std::size_t k = 0; k < std::size(special) && 2 * k + 1 < std::size_t(count); ++k)
      {
        sums[2 * k + 1] = special[k];
        previous[k] = special[std::size(special) - 1 - k];
      }
      for (double scale : {1.0 / 480, 1.0})
      {
        SCOPED_TRACE(testing::Message() << b.name << ", count " << count << ", scale " << scale);
        std::vector<float> roots(sums.size(), -7.0f), expectedRoots = roots;
        b.roots(roots.data(), sums.data(), count, scale);
        for (int i = 0; i < count; ++i)
          expectedRoots[std::size_t(i)] = float(std::sqrt(std::max(sums[std::size_t(i)] * scale, 0.0)));
        EXPECT_TRUE(SameBits(roots, expectedRoots));

        for (double limit : {0.0115, 0.5, 0.0})
          for (int symmetric : {0, 1})
            for (bool multiply : {false, true})
            {
              SCOPED_TRACE(testing::Message() << "limit " << limit << ", symmetric " << symmetric);
              std::vector<float> in(sums.size());
              for (float& x : in)
                x = float(unit(engine) - 0.5);
              std::vector<float> out(sums.size(), -7.0f), expected = out;
              b.detection(out.data(), multiply ? in.data() : nullptr, sums.data(), previous.data(), count, scale,
                          1.088, limit, symmetric);
              DetectionReference(expected.data(), multiply ? in.data() : nullptr, sums.data(), previous.data(),
                                 count, scale, 1.088, limit, symmetric);
              ExpectNearDetection(out, expected);
              std::vector<float> portable(sums.size(), -7.0f);
              MArray_TransientDetection_Float_Default(portable.data(), multiply ? in.data() : nullptr, sums.data(),
                                                      previous.data(), count, scale, 1.088, limit, symmetric);
              EXPECT_TRUE(SameBits(out, portable));
              // In place: out is the input itself.
              std::vector<float> same = in;
              b.detection(same.data(), multiply ? same.data() : nullptr, sums.data(), previous.data(), count, scale,
                          1.088, limit, symmetric);
              std::vector<float> expectedSame = out;
              expectedSame.back() = in.back(); // past count: untouched
              EXPECT_TRUE(SameBits(same, expectedSame));
            }
      }
    }
  }
}

// The spectral crossover's band gains on pairs: every build and the pointer give the bits of one pair at a time (the
// scalar steps), the gains are e^(dB·ln10/20) within 2 ulp of expf on the band's dB as the level split sums them,
// levels far below the thresholds give 0, a NaN level gives NaN pairs, and out may be the pairs.
TEST(MArraySpectralFrame, BandGainsOnPairsAgreeAcrossBuildsAndWithExpf)
{
  using Scale = void (*)(float const*, float const*, float*, int, double, double const*, double const*, int, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Scale scale;
  } const builds[] = {{"Default", 0, &MArray_ScalePairsByBandGain_Float_Default},
                      {"AVX2", 8, &MArray_ScalePairsByBandGain_Float_AVX2},
                      {"AVX512", 8, &MArray_ScalePairsByBandGain_Float_AVX512},
                      {"pointers", 0,
                       [](float const* p, float const* l, float* o, int n, double s, double const* u, double const* w,
                          int b, int c) { MArray_ScalePairsByBandGain_FloatPtr(p, l, o, n, s, u, w, b, c); }}};
  double const upper[] = {-44.0, -29.0, -14.0}, lower[] = {-56.0, -41.0, -26.0};
  int const bands = 4;
  std::mt19937 engine(11);
  std::uniform_real_distribution<float> level(-120.0f, 10.0f), value(-3.0f, 3.0f);
  int const count = 203;
  std::vector<float> levels(count), pairs(2 * count);
  for (int i = 0; i < count; ++i)
    levels[std::size_t(i)] = level(engine);
  for (float& x : pairs)
    x = value(engine);
  levels[5] = std::numeric_limits<float>::quiet_NaN();
  levels[17] = -1e30f; // far below every threshold: 0 in every band but band 0
  for (Build const& b : builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (double steepness : {1.0, 0.25, 40.0})
      for (int band = 0; band < bands; ++band)
      {
        SCOPED_TRACE(testing::Message() << b.name << ", steepness " << steepness << ", band " << band);
        std::vector<float> out(pairs.size()), one(pairs.size());
        b.scale(pairs.data(), levels.data(), out.data(), count, steepness, upper, lower, band, bands);
        for (int i = 0; i < count; ++i)
          b.scale(pairs.data() + 2 * i, levels.data() + i, one.data() + 2 * i, 1, steepness, upper, lower, band, bands);
        EXPECT_TRUE(SameBits(out, one));
        for (int i = 0; i < count; ++i)
        {
          double g = 0;
          double const v = levels[std::size_t(i)];
          for (int k = 0; k < band; ++k)
            g += std::min(steepness * (v - upper[k]), 0.0);
          for (int k = band; k < bands - 1; ++k)
            g += std::min(steepness * (lower[k] - v), 0.0);
          float const expected = std::exp(float(g) * 0.11512925464970229f);
          for (int h = 0; h < 2; ++h)
          {
            float const got = out[std::size_t(2 * i + h)], x = pairs[std::size_t(2 * i + h)];
            if (std::isnan(v))
            {
              EXPECT_TRUE(std::isnan(got)) << i;
              continue;
            }
            if (expected < 1e-37f)
            {
              EXPECT_LE(std::fabs(got), 1e-37f * std::fabs(x)) << i;
              continue;
            }
            EXPECT_LE(std::fabs(double(got) - double(expected) * x), 3.6e-7 * std::fabs(double(expected) * x) + 1e-45)
                << i << ": level " << v << ", gain " << expected;
          }
        }
        std::vector<float> same = pairs;
        b.scale(same.data(), levels.data(), same.data(), count, steepness, upper, lower, band, bands);
        EXPECT_TRUE(SameBits(same, out));
      }
  }
}

// The reverb follower at random phases: every build and the pointer give the same pairs, bit for bit; the state
// moves exactly as the plain follower with a float root moves it; each pair is the follower's level at the draw's phase
// θ = 2π·d/2^32 within 2e-7 of the level against the C library's double cosine and sine (quadrant edges, the last
// draw below a whole turn and every tail length included); a NaN level gives NaN pairs, and a count of 0 writes
// nothing.
TEST(MArraySpectralFrame, FollowerAtRandomPhasesAgreesAcrossBuildsAndWithLibm)
{
  using Fused = void (*)(float*, double*, double const*, double, double, unsigned const*, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Fused fused;
  } const builds[] = {{"Default", 0, &MArray_SpectralFollowerRandomPhase_Float_Default},
                      {"AVX2", 8, &MArray_SpectralFollowerRandomPhase_Float_AVX2},
                      {"AVX512", 8, &MArray_SpectralFollowerRandomPhase_Float_AVX512},
                      {"pointers", 0,
                       [](float* p, double* s, double const* r, double a, double h, unsigned const* d, int n) {
                         MArray_SpectralFollowerRandomPhase_FloatPtr(p, s, r, a, h, d, n);
                       }}};
  std::mt19937 engine(23);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<unsigned> draw;
  for (int count : {0, 1, 7, 8, 9, 15, 203, 256})
  {
    SCOPED_TRACE(testing::Message() << count << " bins");
    auto [pairs, state, release] = RandomFollowerFrame(engine, count, true);
    std::vector<std::vector<unsigned>> draws(3, std::vector<unsigned>(std::size_t(count) + 1));
    for (auto& frame : draws)
      for (unsigned& d : frame)
        d = draw(engine);
    unsigned const edges[] = {0u, 0xFFFFFFFFu, 0x1FFFFFFFu, 0x20000000u, 0x40000000u, 0x60000000u,
                              0x80000000u, 0xA0000000u, 0xC0000000u, 0xE0000000u, 0xDFFFFFFFu};
    for (std::size_t i = 0; i < std::size(edges) && i < std::size_t(count); ++i)
      draws[0][i] = edges[i];
    std::vector<double> const attacks = {unit(engine), unit(engine), unit(engine)};
    std::vector<double> const holds = {unit(engine), unit(engine), unit(engine)};

    std::vector<float> first;
    for (Build const& b : builds)
    {
      if (!MKernelTest::Required(b.minimumLevel))
        continue;
      SCOPED_TRACE(b.name);
      std::vector<double> s = state, expectedState = state;
      std::vector<float> out;
      for (int frame = 0; frame < 3; ++frame)
      {
        std::vector<float> level(std::size_t(count) + 1, -7.0f);
        out = pairs;
        b.fused(out.data(), s.data(), release.data(), attacks[std::size_t(frame)], holds[std::size_t(frame)],
                draws[std::size_t(frame)].data(), count);
        FollowerFloatRootReference(pairs.data(), expectedState.data(), release.data(), attacks[std::size_t(frame)],
                                   holds[std::size_t(frame)], level.data(), count);
        EXPECT_TRUE(SameBits(s, expectedState)) << "frame " << frame;
        EXPECT_EQ(BitsOf(out.back()), BitsOf(pairs.back())) << "the pair after the last untouched";
        for (int k = 0; k < count; ++k)
        {
          double const g = level[std::size_t(k)];
          double const theta = 2 * 3.141592653589793 * double(draws[std::size_t(frame)][std::size_t(k)]) / 4294967296.0;
          float const re = out[2 * std::size_t(k)], im = out[2 * std::size_t(k) + 1];
          if (std::isnan(g))
          {
            EXPECT_TRUE(std::isnan(re) && std::isnan(im)) << k;
            continue;
          }
          EXPECT_NEAR(re, g * std::cos(theta), 2e-7 * g + 1e-30) << "bin " << k << " frame " << frame;
          EXPECT_NEAR(im, g * std::sin(theta), 2e-7 * g + 1e-30) << "bin " << k << " frame " << frame;
        }
      }
      if (first.empty())
        first = out;
      else
        EXPECT_TRUE(SameBits(out, first)) << "the same pairs as the Default build";
    }
  }
}

// The follower making its own draws: in every build and through the pointer, the pairs and states are those of the
// follower given the framework generator's draws from the same state, each value then times the gain (rounded once),
// for counts around the eight-lane steps, NaN and silent bins, seeds with high bits set and gains 1 and others.
TEST(MArraySpectralFrame, FollowerWithItsOwnDrawsHasTheBitsOfTheGeneratorsDraws)
{
  using Seeded = void (*)(float*, double*, double const*, double, double, std::uint64_t, float, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Seeded seeded;
  } const builds[] = {{"Default", 0, &MArray_SpectralFollowerRandomPhaseSeeded_Float_Default},
                      {"AVX2", 8, &MArray_SpectralFollowerRandomPhaseSeeded_Float_AVX2},
                      {"AVX512", 8, &MArray_SpectralFollowerRandomPhaseSeeded_Float_AVX512},
                      {"pointers", 0,
                       [](float* p, double* s, double const* r, double a, double h, std::uint64_t seed, float g,
                          int n) { MArray_SpectralFollowerRandomPhaseSeeded_FloatPtr(p, s, r, a, h, seed, g, n); }}};
  std::mt19937 engine(29);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int count : {0, 1, 7, 8, 9, 16, 203, 512, 515})
    for (float gain : {1.0f, 0.37f, 1.0f / 1024.0f})
      for (std::uint64_t seed : {std::uint64_t(0), std::uint64_t(0x1234ABCD330E), std::uint64_t(0xFFFFFFFFFFFF)})
      {
        SCOPED_TRACE(testing::Message() << count << " bins, gain " << gain << ", seed " << seed);
        auto [pairs, state, release] = RandomFollowerFrame(engine, count, false);
        double const attack = unit(engine), hold = unit(engine);
        MRand generator(seed);
        std::vector<unsigned> draws(std::size_t(count) + 1);
        generator.Next(draws.data(), count);
        std::vector<float> expected = pairs;
        std::vector<double> expectedState = state;
        MArray_SpectralFollowerRandomPhase_FloatPtr(expected.data(), expectedState.data(), release.data(), attack, hold,
                                                    draws.data(), count);
        for (int i = 0; i < 2 * count; ++i)
          expected[std::size_t(i)] = expected[std::size_t(i)] * gain;
        for (Build const& b : builds)
        {
          if (!MKernelTest::Required(b.minimumLevel))
            continue;
          SCOPED_TRACE(b.name);
          std::vector<float> out = pairs;
          std::vector<double> s = state;
          b.seeded(out.data(), s.data(), release.data(), attack, hold, seed, gain, count);
          EXPECT_TRUE(SameBits(out, expected));
          EXPECT_TRUE(SameBits(s, expectedState));
        }
      }
}

// One release rate for every bin: in every build and through the pointer, the pairs and states of the seeded follower
// given a release array holding that rate, for counts around the eight-lane steps, rates 0, 1, NaN and ordinary ones.
TEST(MArraySpectralFrame, FollowerWithOneReleaseRateHasTheBitsOfARateArray)
{
  using Uniform = void (*)(float*, double*, double, double, double, std::uint64_t, float, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Uniform uniform;
  } const builds[] = {{"Default", 0, &MArray_SpectralFollowerRandomPhaseSeededUniform_Float_Default},
                      {"AVX2", 8, &MArray_SpectralFollowerRandomPhaseSeededUniform_Float_AVX2},
                      {"AVX512", 8, &MArray_SpectralFollowerRandomPhaseSeededUniform_Float_AVX512},
                      {"pointers", 0,
                       [](float* p, double* s, double r, double a, double h, std::uint64_t seed, float g, int n) {
                         MArray_SpectralFollowerRandomPhaseSeededUniform_FloatPtr(p, s, r, a, h, seed, g, n);
                       }}};
  std::mt19937 engine(31);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int count : {0, 1, 7, 8, 9, 16, 203, 512, 515})
    for (double rate : {unit(engine), 0.9998, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN()})
      for (float gain : {1.0f, 0.37f})
      {
        SCOPED_TRACE(testing::Message() << count << " bins, rate " << rate << ", gain " << gain);
        auto [pairs, state, release] = RandomFollowerFrame(engine, count, true);
        std::fill(release.begin(), release.end(), rate);
        double const attack = unit(engine), hold = unit(engine);
        std::uint64_t const seed = 0x5A5A12345678ULL + std::uint64_t(count);
        std::vector<float> expected = pairs;
        std::vector<double> expectedState = state;
        MArray_SpectralFollowerRandomPhaseSeeded_Float_Default(expected.data(), expectedState.data(), release.data(),
                                                               attack, hold, seed, gain, count);
        for (Build const& b : builds)
        {
          if (!MKernelTest::Required(b.minimumLevel))
            continue;
          SCOPED_TRACE(b.name);
          std::vector<float> out = pairs;
          std::vector<double> s = state;
          b.uniform(out.data(), s.data(), rate, attack, hold, seed, gain, count);
          EXPECT_TRUE(SameBits(out, expected));
          EXPECT_TRUE(SameBits(s, expectedState));
        }
      }
}

namespace
{
  /// The moves' element loop: the louder amplitude kept with its phase, move after move.
  void MoveRegionsPlainly(std::vector<double>& M, std::vector<double>& phase, std::vector<float> const& magnitude,
                          std::vector<float> const& source, std::vector<MSpectralRegionMove> const& moves, int end)
  {
    for (MSpectralRegionMove const& move : moves)
      for (int q = move.from, d = move.destination; q < move.to && d < end; ++q, ++d)
      {
        double const amplitude = double(magnitude[std::size_t(q)]) * move.gain;
        if (amplitude > M[std::size_t(d)])
        {
          M[std::size_t(d)] = amplitude;
          phase[std::size_t(d)] = double(source[std::size_t(q)]) + move.phi0;
        }
      }
  }
} // namespace

// Moves of every length from 0 to 13 bins (the wide builds' last one to three bins at each count), clipped
// at the end of the arrays, overlapping their predecessors, with NaNs and equal zeros on both sides: every build
// leaves what the element loop leaves, and nothing past the end.
TEST(MArraySpectralFrame, RegionMovesKeepTheLouderAmplitudeAsTheElementLoopDoes)
{
  using Move = void (*)(double*, double*, float const*, float const*, MSpectralRegionMove const*, int, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Move move;
  } const builds[] = {{"Default", 0, &MArray_MoveRegionsLouder_Double_Default},
                      {"AVX2", 8, &MArray_MoveRegionsLouder_Double_AVX2},
                      {"AVX512", 8, &MArray_MoveRegionsLouder_Double_AVX512},
                      {"pointers", 0,
                       [](double* m, double* p, float const* a, float const* s, MSpectralRegionMove const* v, int n,
                          int e) { MArray_MoveRegionsLouder_DoublePtr(m, p, a, s, v, n, e); }}};
  constexpr int End = 96, Guard = 8;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 engine(57);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int trial = 0; trial < 40; ++trial)
  {
    SCOPED_TRACE(trial);
    std::vector<float> magnitude(End), source(End);
    for (int k = 0; k < End; ++k)
    {
      magnitude[std::size_t(k)] = k % 17 == 3 ? nan : k % 11 == 5 ? 0.0f : unit(engine) * 4;
      source[std::size_t(k)] = unit(engine) * 6 - 3;
    }
    std::vector<MSpectralRegionMove> moves;
    for (int length = 0; length <= 13; ++length)
    {
      int const from = int(unit(engine) * float(End - length));
      // Some destinations run past the end, so the move is clipped there.
      int const destination = std::min(End - 1, int(unit(engine) * float(End - 4)) + (length % 3 == 0 ? 6 : 0));
      double const gain = trial % 5 == 0 ? 0.0 : 0.2 + 2.0 * unit(engine);
      moves.push_back(MSpectralRegionMove{0, from, from + length, destination, 0, gain, unit(engine) * 7.0 - 3.5});
    }
    std::shuffle(moves.begin(), moves.end(), engine);
    // Arrays a guard longer than the moves may write; the guard must stay as it is.
    std::vector<double> M(End + Guard), phase(End + Guard);
    for (int k = 0; k < End + Guard; ++k)
    {
      M[std::size_t(k)] = k % 13 == 7 ? double(nan) : k % 4 == 0 ? -0.0 : unit(engine) * 2;
      phase[std::size_t(k)] = -9.0 - k;
    }
    std::vector<double> expectedM = M, expectedPhase = phase;
    MoveRegionsPlainly(expectedM, expectedPhase, magnitude, source, moves, End);
    for (Build const& b : builds)
    {
      if (!MKernelTest::Required(b.minimumLevel))
        continue;
      SCOPED_TRACE(b.name);
      std::vector<double> m = M, p = phase;
      b.move(m.data(), p.data(), magnitude.data(), source.data(), moves.data(), int(moves.size()), End);
      EXPECT_TRUE(SameBits(m, expectedM));
      EXPECT_TRUE(SameBits(p, expectedPhase));
    }
  }
}

// Peaks over every length up to 70 bins and limits from none to all, on magnitudes with ties, NaNs and runs of
// equal values: every build lists the peaks the element comparisons find, in order, the first `limit` of them, and
// writes nothing past the limit.
TEST(MArraySpectralFrame, PeaksAreTheElementComparisonsFirstPeaksInEveryBuild)
{
  using Find = int (*)(float const*, int, int*, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Find find;
  } const builds[] = {{"Default", 0, &MArray_FindPeaks_Float_Default},
                      {"AVX2", 8, &MArray_FindPeaks_Float_AVX2},
                      {"AVX512", 8, &MArray_FindPeaks_Float_AVX512},
                      {"pointers", 0,
                       [](float const* m, int n, int* p, int l) { return MArray_FindPeaks_FloatPtr(m, n, p, l); }}};
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 engine(91);
  std::uniform_int_distribution<int> level(0, 5);
  for (int n = 0; n <= 70; ++n)
    for (int limit : {0, 1, 3, 7, 8, 9, n / 3, n})
    {
      SCOPED_TRACE(testing::Message() << n << " bins, limit " << limit);
      std::vector<float> m(static_cast<std::size_t>(n));
      for (float& v : m)
        v = level(engine) == 5 ? nan : float(level(engine));
      std::vector<int> expected;
      for (int j = 2; j <= n - 3 && int(expected.size()) < limit; ++j)
      {
        auto const at = std::size_t(j);
        if (m[at] > m[at - 1] && m[at] > m[at + 1] && m[at] > m[at - 2] && m[at] > m[at + 2])
          expected.push_back(j);
      }
      for (Build const& b : builds)
      {
        if (!MKernelTest::Required(b.minimumLevel))
          continue;
        SCOPED_TRACE(b.name);
        constexpr int Guard = -12345;
        std::vector<int> peaks(std::size_t(limit) + 8, Guard);
        int const count = b.find(m.data(), n, peaks.data(), limit);
        ASSERT_EQ(count, int(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), peaks.begin()));
        EXPECT_TRUE(std::all_of(peaks.begin() + limit, peaks.end(), [](int p) { return p == Guard; }));
      }
    }
}

namespace
{
  /// The transformer's per-peak decisions as its frame loop wrote them: the checks, the region and its shrinking,
  /// then the phase step of each move in a pass of its own.
  std::vector<MSpectralRegionMove> DecideMovesPlainly(MSpectralMoveInputs const& in, int count)
  {
    constexpr double Pi = 3.14159265358979323846;
    auto wrap = [](double phase) {
      if (!std::isfinite(phase))
        return 0.0;
      long long const j = (long long)(std::fabs(phase) * (1.0 / Pi));
      double const turns = double((j + 1) / 2);
      return phase - 2.0 * Pi * turns * (phase < 0 ? -1.0 : 1.0);
    };
    auto nearest = [](double x) { return std::fabs(x) < 4503599627370496.0 ? std::nearbyint(x) : x; };
    std::vector<MSpectralRegionMove> moves;
    for (int i = 0; i < count; ++i)
    {
      int const k = in.order[i];
      int const p = in.peaks[k];
      double const F = in.frequency[i];
      double target = in.target[i];
      double moved = in.moved[i];
      if (!(target >= 1.0) || (target > 20000.0 && !in.keepAbove))
        continue;
      double const gain = in.gain ? in.gain[i] : in.wet;
      if (in.fundamentalBin > p)
      {
        if (in.killBelow)
          continue;
        target = F;
        moved = double(p) * target / F;
      }
      if (!(moved >= 1.0) || moved >= 2147483647.0) // the loop's conversion held no larger bins
        continue;
      int const T = int(nearest(moved));
      if (T < 1 || T > in.end - 1)
        continue;
      int const offset = T - p;
      int const lo = in.bounds[k];
      int const hi = in.bounds[k + 1];
      if (hi + offset > in.end || hi + offset <= 0)
        continue;
      int destination, from, to;
      if (F > target)
      {
        double const r = target / std::max(F, 1.0);
        int const a0 = int(nearest((lo - p) * r));
        int const b0 = int(nearest((hi - p) * r));
        destination = T + a0;
        from = p + a0;
        to = p + b0;
      }
      else
      {
        destination = lo + offset;
        from = lo;
        to = hi;
      }
      if (destination < 1)
      {
        from += 1 - destination;
        destination = 1;
      }
      if (from >= to)
        continue;
      moves.push_back(MSpectralRegionMove{p, from, to, destination, T, gain, target});
    }
    for (MSpectralRegionMove& move : moves)
    {
      int const T = move.bin;
      double const advanced =
          (in.restarted ? 0.0 : in.voicePhase[T]) + in.omega * ((move.phi0 - in.binWidth * T) * in.binsPerHz + T);
      move.phi0 = wrap(advanced) - in.phase[move.peak];
    }
    return moves;
  }

  bool SameMoves(std::vector<MSpectralRegionMove> const& a, std::vector<MSpectralRegionMove> const& b)
  {
    if (a.size() != b.size())
      return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].peak != b[i].peak || a[i].from != b[i].from || a[i].to != b[i].to ||
          a[i].destination != b[i].destination || a[i].bin != b[i].bin || BitsOf(a[i].gain) != BitsOf(b[i].gain) ||
          BitsOf(a[i].phi0) != BitsOf(b[i].phi0))
        return false;
    return true;
  }
} // namespace

// Peak lists of every length up to 21 (the wide builds' four-peak steps and their element tail) over spectra of 256
// bins: targets below 1 Hz, NaN, above 20 kHz with and without keeping them, below the fundamental (kept at their
// frequency or killed), unrounded bins at halves and beyond the spectrum, regions pushed past either end or shrunk
// to nothing, voice phases far beyond the lanes' wrap range and not finite, a restarted voice, per-peak gains: every
// build decides the moves the frame loop decided, bit for bit.
TEST(MArraySpectralFrame, RegionMoveDecisionsAreTheFrameLoopsInEveryBuild)
{
  using Decide = int (*)(MSpectralMoveInputs const&, MSpectralRegionMove*, int);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Decide decide;
  } const builds[] = {{"Default", 0, &MArray_DecideRegionMoves_Double_Default},
                      {"AVX2", 8, &MArray_DecideRegionMoves_Double_AVX2},
                      {"AVX512", 8, &MArray_DecideRegionMoves_Double_AVX512},
                      {"pointers", 0, [](MSpectralMoveInputs const& in, MSpectralRegionMove* m, int n) {
                         return MArray_DecideRegionMoves_DoublePtr(in, m, n);
                       }}};
  constexpr int End = 256;
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const infinity = std::numeric_limits<double>::infinity();
  std::mt19937 engine(303);
  std::uniform_real_distribution<double> unit(0, 1);
  double const binWidth = 48000.0 / (2 * End), binsPerHz = 1.0 / binWidth, omega = 2 * 3.141592653589793 / 4;
  for (int trial = 0; trial < 600; ++trial)
  {
    SCOPED_TRACE(trial);
    int const count = trial % 22;
    // Peaks at least three bins apart from bin 2 on, their bounds between them (the first at 1, the last at End).
    std::vector<int> peaks, bounds{1};
    for (int p = 2 + int(unit(engine) * 3); p < End - 2 && int(peaks.size()) < count + 3; p += 3 + int(unit(engine) * 9))
      peaks.push_back(p);
    for (std::size_t k = 1; k < peaks.size(); ++k)
      bounds.push_back(peaks[k - 1] + 1 + int(unit(engine) * double(peaks[k] - peaks[k - 1] - 1)));
    bounds.push_back(End);
    int const kept = std::min(count, int(peaks.size()));
    std::vector<int> order;
    for (int k = 0; k < int(peaks.size()) && int(order.size()) < kept; ++k)
      if (unit(engine) < 0.85 || int(peaks.size()) - k <= kept - int(order.size()))
        order.push_back(k);
    std::vector<double> frequency, target, moved, gain;
    double const ratio = trial % 4 == 0 ? 0.5 + unit(engine) : trial % 4 == 1 ? 0.25 : 2.0 + unit(engine);
    for (int i = 0; i < kept; ++i)
    {
      int const p = peaks[std::size_t(order[std::size_t(i)])];
      double const F = (p + unit(engine) * 4 - 2) * binWidth;
      double t = F * ratio + (trial % 3 == 0 ? 300.0 * unit(engine) - 150.0 : 0.0);
      switch (int(unit(engine) * 14))
      {
        case 0: t = 0.5; break;
        case 1: t = nan; break;
        case 2: t = 20000.0 + 100.0 * unit(engine); break;
        case 3: t = F; break;
        default: break;
      }
      double m = double(p) * t / F;
      if (unit(engine) < 0.1)
        m = std::floor(m) + 0.5; // a tie, to even
      if (unit(engine) < 0.05)
        m = unit(engine) < 0.5 ? 1e12 : 0.7;
      frequency.push_back(F);
      target.push_back(t);
      moved.push_back(m);
      gain.push_back(0.1 + unit(engine));
    }
    std::vector<float> phase(End);
    std::vector<double> voice(End);
    for (int b = 0; b < End; ++b)
    {
      phase[std::size_t(b)] = float(unit(engine) * 6.3 - 3.15);
      voice[std::size_t(b)] = b % 29 == 5 ? 1e12 * unit(engine) : b % 31 == 7 ? nan : b % 37 == 11 ? -infinity
                                                                                                    : unit(engine) * 400 - 200;
    }
    MSpectralMoveInputs const in{order.data(),
                                 peaks.data(),
                                 bounds.data(),
                                 frequency.data(),
                                 target.data(),
                                 moved.data(),
                                 trial % 5 == 1 ? gain.data() : nullptr,
                                 phase.data(),
                                 voice.data(),
                                 0.75,
                                 omega,
                                 binWidth,
                                 binsPerHz,
                                 End,
                                 trial % 6 == 2 ? peaks[peaks.size() / 2] : 0,
                                 trial % 2 == 0,
                                 trial % 12 == 2,
                                 trial % 7 == 3};
    std::vector<MSpectralRegionMove> const expected = DecideMovesPlainly(in, kept);
    for (Build const& b : builds)
    {
      if (!MKernelTest::Required(b.minimumLevel))
        continue;
      SCOPED_TRACE(b.name);
      std::vector<MSpectralRegionMove> moves(std::size_t(kept) + 1);
      int const made = b.decide(in, moves.data(), kept);
      ASSERT_GE(made, 0);
      ASSERT_LE(made, kept);
      moves.resize(std::size_t(made));
      EXPECT_TRUE(SameMoves(moves, expected));
    }
  }
}

// Peak lists over 5 to 60 bins with gaps of 0 to 14 bins (the eight-lane reads and the scan past them), on magnitudes
// with ties, +∞, NaNs and a NaN right after a peak: every build gives the bounds the scan gives.
TEST(MArraySpectralFrame, PeakBoundsAreTheScansFirstSmallestInEveryBuild)
{
  using Bounds = void (*)(float const*, int, int const*, int, int*);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Bounds bounds;
  } const builds[] = {{"Default", 0, &MArray_PeakBounds_Float_Default},
                      {"AVX2", 8, &MArray_PeakBounds_Float_AVX2},
                      {"AVX512", 8, &MArray_PeakBounds_Float_AVX512},
                      {"pointers", 0, [](float const* m, int n, int const* p, int c, int* b) {
                         MArray_PeakBounds_FloatPtr(m, n, p, c, b);
                       }}};
  float const nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
  std::mt19937 engine(17);
  std::uniform_int_distribution<int> level(0, 9), step(1, 16);
  for (int trial = 0; trial < 400; ++trial)
  {
    int const n = 5 + trial % 56;
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " bins");
    std::vector<float> m(static_cast<std::size_t>(n));
    for (float& v : m)
    {
      int const l = level(engine);
      v = l == 9 && trial % 3 == 0 ? nan : l == 8 ? infinity : float(l % 4);
    }
    std::vector<int> peaks;
    for (int p = 2 + trial % 3; p < n - 2; p += step(engine) % 15)
      if (peaks.empty() || p > peaks.back())
        peaks.push_back(p);
    if (trial % 7 == 0 && !peaks.empty() && peaks[0] + 1 < n)
      m[std::size_t(peaks[0] + 1)] = nan;
    int const count = int(peaks.size());
    std::vector<int> expected(std::size_t(count) + 1);
    expected[0] = 1;
    for (int k = 1; k < count; ++k)
    {
      int const a = peaks[std::size_t(k - 1)], b = peaks[std::size_t(k)];
      int at = b - a < 2 ? b : a + 1;
      for (int i = a + 2; i < b; ++i)
        if (m[std::size_t(i)] < m[std::size_t(at)])
          at = i;
      expected[std::size_t(k)] = at;
    }
    expected[std::size_t(count)] = n;
    for (Build const& b : builds)
    {
      if (!MKernelTest::Required(b.minimumLevel))
        continue;
      SCOPED_TRACE(b.name);
      std::vector<int> bounds(std::size_t(count) + 3, -1);
      b.bounds(m.data(), n, peaks.data(), count, bounds.data());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bounds.begin()));
      EXPECT_EQ(bounds[std::size_t(count) + 1], -1);
    }
  }
}

// Peak lists of every length up to 13 over 200 bins, phase differences within a turn, thousands of turns, beyond the
// lanes' wrap range and not finite: the listed bins get the frequency kernel's values bit for bit, no other bin's
// frequency is written, and the previous phases are only read.
TEST(MArraySpectralFrame, PeakFrequenciesAreTheFrequencyKernelsAtTheListedBins)
{
  using Peaks = void (*)(float const*, float const*, double*, int const*, int, double, double);
  struct Build
  {
    char const* name;
    int minimumLevel;
    Peaks peaks;
  } const builds[] = {{"Default", 0, &MArray_PeakFrequencies_Float_Default},
                      {"AVX2", 8, &MArray_PeakFrequencies_Float_AVX2},
                      {"AVX512", 8, &MArray_PeakFrequencies_Float_AVX512},
                      {"pointers", 0, [](float const* p, float const* v, double* f, int const* b, int c, double a,
                                         double w) { MArray_PeakFrequencies_FloatPtr(p, v, f, b, c, a, w); }}};
  constexpr int End = 200;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 engine(23);
  std::uniform_real_distribution<double> unit(0, 1);
  double const advance = 2 * 3.141592653589793 / 4, binWidth = 48000.0 / 400;
  for (int trial = 0; trial < 200; ++trial)
  {
    SCOPED_TRACE(trial);
    std::vector<float> phase(End);
    std::vector<float> previous(End);
    std::vector<double> frequency(End, -5.0);
    for (int k = 0; k < End; ++k)
    {
      phase[std::size_t(k)] = float(unit(engine) * 6.3 - 3.15);
      previous[std::size_t(k)] =
          k % 23 == 4 ? 5e9f : k % 29 == 6 ? nan : float(k % 5 == 1 ? 3e3 * unit(engine) : unit(engine) * 6 - 3);
    }
    std::vector<int> bins;
    for (int k = 1 + trial % 4; k < End && int(bins.size()) < trial % 14; k += 1 + int(unit(engine) * 20))
      bins.push_back(k);
    std::vector<float> updated = previous;
    std::vector<double> expectedFrequency = frequency, all(End);
    MArray_BinFrequencies_Float_Default(phase.data(), updated.data(), all.data(), 1, End, advance, binWidth);
    for (int k : bins)
      expectedFrequency[std::size_t(k)] = all[std::size_t(k)];
    for (Build const& b : builds)
    {
      if (!MKernelTest::Required(b.minimumLevel))
        continue;
      SCOPED_TRACE(b.name);
      std::vector<float> const v = previous;
      std::vector<double> f = frequency;
      b.peaks(phase.data(), v.data(), f.data(), bins.data(), int(bins.size()), advance, binWidth);
      EXPECT_TRUE(SameBits(f, expectedFrequency));
    }
  }
}
