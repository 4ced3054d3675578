// The envelope segment kernels (line, stairs, pulses, saw, triangles, sines): every build bit for bit against a
// scalar reference that rounds as the build does (its fused pairs, the lane sine in vector blocks, the library in
// single samples, its position sums and block shape), and the segments' values at their defining points in long
// double. ctest runs it once per forced kernel level; the kernels' ramps and scale-and-offset calls follow the
// level's build, so the reference takes positions and the line's indexed values from the same pointers.
#include "MLaneMathReference.h"
#include "audio/envelopes/MEnvelopeComputerItemData.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "kernel/system/MSystemInformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
  using MKernelTest::SameBits;

  /// Index of the first element whose bits differ, NaN counting as equal to NaN (payloads aside), or -1.
  template<typename T>
  std::ptrdiff_t FirstMismatch(std::vector<T> const& a, std::vector<T> const& b)
  {
    if (a.size() != b.size())
      return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!SameBits(a[i], b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
        return std::ptrdiff_t(i);
    return -1;
  }

  enum class Kind
  {
    Linear,
    Stairs,
    Pulses,
    Saw,
    Triangles,
    Sines,
  };
  Kind const AllKinds[] = {Kind::Linear, Kind::Stairs, Kind::Pulses, Kind::Saw, Kind::Triangles, Kind::Sines};
  char const* Name(Kind k)
  {
    static char const* const names[] = {"line", "stairs", "pulses", "saw", "triangles", "sines"};
    return names[int(k)];
  }

  /// The record the envelope computer makes for a segment from (x0, y0) to (x1, y1) with count n.
  MEnvelopeComputerItemData Record(Kind kind, double x0, double x1, double y0, double y1, double n)
  {
    MEnvelopeComputerItemData d{x1, 0, 0, 0, 0, 0};
    double const width = x1 - x0;
    switch (kind)
    {
    case Kind::Linear:
      d.first = (y1 - y0) / width;
      d.start = y0 - d.first * x0;
      break;
    case Kind::Stairs:
      d = {x1, x0, y0, width * (1.0 / n), 0.0, (y1 - y0) * (1.0 / n)};
      d.third = 1.0 / d.second;
      break;
    case Kind::Pulses:
      d = {x1, x0, y0, y1, width / (n + n), 0.0};
      d.fourth = 1.0 / d.third;
      break;
    case Kind::Saw:
      d = {x1, x0, y0, y1 - y0, n / width, 0.0};
      break;
    case Kind::Triangles:
      d = {x1, x0, y0, y1 - y0, 0.0, (n - 0.5) / width};
      break;
    case Kind::Sines:
      d = {x1, x0, y0 + (y1 - y0) * 0.5, (y1 - y0) * 0.5, 0.0, (n * 6.283185307179586 + -3.141592653589793) / width};
      break;
    }
    return d;
  }

  // ---- The kernels of one build ----

  template<typename T>
  struct Forms
  {
    std::function<void(MEnvelopeComputerItemData const&, T*, double, double, int)> increasing;
    std::function<void(MEnvelopeComputerItemData const&, T*, T const*, int)> indices;
  };

#define SEGMENT_FORMS(Kind, T, Type, Build)                                                                            \
  Forms<T>                                                                                                             \
  {                                                                                                                    \
    &MEnvelope_Item##Kind##_GetIncreasing_##Type##_##Build, &MEnvelope_Item##Kind##_GetByIndices_##Type##_##Build      \
  }
#define BUILD_FORMS(T, Type, Build)                                                                                    \
  std::vector<Forms<T>>                                                                                                \
  {                                                                                                                    \
    SEGMENT_FORMS(Linear, T, Type, Build), SEGMENT_FORMS(Stairs, T, Type, Build),                                      \
        SEGMENT_FORMS(Pulses, T, Type, Build), SEGMENT_FORMS(Saw, T, Type, Build),                                     \
        SEGMENT_FORMS(Triangles, T, Type, Build), SEGMENT_FORMS(Sines, T, Type, Build)                                 \
  }

  template<typename T>
  Forms<T> FormsOf(int build, Kind kind)
  {
    if constexpr (std::is_same_v<T, float>)
    {
      static std::vector<Forms<float>> const all[] = {BUILD_FORMS(float, Float, Default),
                                                      BUILD_FORMS(float, Float, AVX2),
                                                      BUILD_FORMS(float, Float, AVX512)};
      return all[build][std::size_t(kind)];
    }
    else
    {
      static std::vector<Forms<double>> const all[] = {BUILD_FORMS(double, Double, Default),
                                                       BUILD_FORMS(double, Double, AVX2),
                                                       BUILD_FORMS(double, Double, AVX512)};
      return all[build][std::size_t(kind)];
    }
  }

  /// Through the pointers (the level's build).
  template<typename T>
  Forms<T> PointerForms(Kind kind)
  {
    if constexpr (std::is_same_v<T, float>)
    {
      static std::vector<Forms<float>> const all = {
          {std::ref(MEnvelope_ItemLinear_GetIncreasing_FloatPtr), std::ref(MEnvelope_ItemLinear_GetByIndices_FloatPtr)},
          {std::ref(MEnvelope_ItemStairs_GetIncreasing_FloatPtr), std::ref(MEnvelope_ItemStairs_GetByIndices_FloatPtr)},
          {std::ref(MEnvelope_ItemPulses_GetIncreasing_FloatPtr), std::ref(MEnvelope_ItemPulses_GetByIndices_FloatPtr)},
          {std::ref(MEnvelope_ItemSaw_GetIncreasing_FloatPtr), std::ref(MEnvelope_ItemSaw_GetByIndices_FloatPtr)},
          {std::ref(MEnvelope_ItemTriangles_GetIncreasing_FloatPtr), std::ref(MEnvelope_ItemTriangles_GetByIndices_FloatPtr)},
          {std::ref(MEnvelope_ItemSines_GetIncreasing_FloatPtr), std::ref(MEnvelope_ItemSines_GetByIndices_FloatPtr)}};
      return all[std::size_t(kind)];
    }
    else
    {
      static std::vector<Forms<double>> const all = {
          {std::ref(MEnvelope_ItemLinear_GetIncreasing_DoublePtr), std::ref(MEnvelope_ItemLinear_GetByIndices_DoublePtr)},
          {std::ref(MEnvelope_ItemStairs_GetIncreasing_DoublePtr), std::ref(MEnvelope_ItemStairs_GetByIndices_DoublePtr)},
          {std::ref(MEnvelope_ItemPulses_GetIncreasing_DoublePtr), std::ref(MEnvelope_ItemPulses_GetByIndices_DoublePtr)},
          {std::ref(MEnvelope_ItemSaw_GetIncreasing_DoublePtr), std::ref(MEnvelope_ItemSaw_GetByIndices_DoublePtr)},
          {std::ref(MEnvelope_ItemTriangles_GetIncreasing_DoublePtr), std::ref(MEnvelope_ItemTriangles_GetByIndices_DoublePtr)},
          {std::ref(MEnvelope_ItemSines_GetIncreasing_DoublePtr), std::ref(MEnvelope_ItemSines_GetByIndices_DoublePtr)}};
      return all[std::size_t(kind)];
    }
  }

  // ---- Scalar reference ----

  std::int32_t Trunc32(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }
  std::int32_t Trunc32(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

  template<typename T>
  T MinusHalfPi()
  {
    if constexpr (std::is_same_v<T, float>)
      return MKernelTest::FloatFromBits(0xbfc90fdb);
    else
      return MKernelTest::DoubleFromBits(0xbff921fb54442d18);
  }

  /// One value of a kind at x, rounded as a build does: `wide` fuses the stated pairs; `lane` takes the lane sine.
  template<typename T>
  T Value(Kind kind, MEnvelopeComputerItemData const& d, T x, bool wide, bool lane)
  {
    using MKernelTest::MulAdd;
    T const x0 = T(d.start);
    switch (kind)
    {
    case Kind::Linear:
      return MulAdd(x, T(d.first), T(d.start), wide);
    case Kind::Stairs:
      return MulAdd(T(Trunc32((x - x0) * T(d.third))), T(d.fourth), T(d.first), wide);
    case Kind::Pulses:
      return (Trunc32((x - x0) * T(d.fourth)) & 1) ? T(d.second) : T(d.first);
    case Kind::Saw:
    {
      T const u = (x - x0) * T(d.third);
      return MulAdd(u - std::floor(u), T(d.second), T(d.first), wide);
    }
    case Kind::Triangles:
    {
      T const u = (x - x0) * T(d.fourth);
      T const f = u - std::floor(u);
      T const t = std::fabs(wide ? std::fma(f, T(2), T(-1)) : (f + f) - T(1));
      return MulAdd(T(1) - t, T(d.second), T(d.first), wide);
    }
    case Kind::Sines:
    {
      T const v = MulAdd(x - x0, T(d.fourth), MinusHalfPi<T>(), wide);
      T const s = lane ? MLaneMathReference::Sin(v) : T(std::sin(v));
      return MulAdd(s, T(d.second), T(d.first), wide);
    }
    }
    return T(0);
  }

  /// Elements per block of the running forms: the widest lanes of the build.
  template<typename T>
  int RunWidth(bool wide)
  {
    return (std::is_same_v<T, float> ? 4 : 2) * (wide ? 2 : 1);
  }

  /// Running double sums: lane k from k·step + start, advanced by width·step; the rest restart at i·step + start.
  std::vector<double> RunningSums(bool wide, int width, double start, double step, int count)
  {
    std::vector<double> p(std::size_t(std::max(count, 0)));
    int i = 0;
    if (count >= width)
    {
      std::vector<double> lanes(static_cast<std::size_t>(width));
      for (int k = 0; k < width; ++k)
        lanes[std::size_t(k)] = MKernelTest::MulAdd(double(k), step, start, wide);
      for (; count - i >= width; i += width)
        for (int k = 0; k < width; ++k)
        {
          p[std::size_t(i + k)] = lanes[std::size_t(k)];
          lanes[std::size_t(k)] += double(width) * step;
        }
    }
    double r = MKernelTest::MulAdd(double(i), step, start, wide);
    for (; i < count; ++i, r += step)
      p[std::size_t(i)] = r;
    return p;
  }

  /// The pulses' positions: (i·step + start) + k·step per block in the 8-wide builds, a plain running sum in the
  /// Default build.
  std::vector<double> PulsePositions(bool wide, int width, double start, double step, int count)
  {
    std::vector<double> p(std::size_t(std::max(count, 0)));
    int i = 0;
    double r = start;
    if (wide)
    {
      for (; count - i >= width; i += width)
      {
        double const first = std::fma(double(i), step, start);
        for (int k = 0; k < width; ++k)
          p[std::size_t(i + k)] = first + (k == 2 ? step + step : double(k) * step);
      }
      r = std::fma(double(i), step, start);
    }
    for (; i < count; ++i, r += step)
      p[std::size_t(i)] = r;
    return p;
  }

  /// Number of leading samples a build runs in lanes through the one-input template: all but count mod 4 (float)
  /// or count mod 2 (double) in the 8-wide builds, none that differ in the Default build.
  template<typename T>
  int LaneSamples(bool wide, int count)
  {
    if (!wide)
      return 0;
    return count - count % (std::is_same_v<T, float> ? 4 : 2);
  }

  template<typename T>
  std::vector<T> ReferenceIndices(Kind kind, MEnvelopeComputerItemData const& d, std::vector<T> const& x, bool wide)
  {
    int const count = int(x.size());
    std::vector<T> out(x.size());
    if (kind == Kind::Linear)
    {
      if constexpr (std::is_same_v<T, float>)
        MArray_MultiplyThenAdd_FloatPtr(out.data(), x.data(), count, float(d.first), float(d.start));
      else
        MArray_MultiplyThenAdd_DoublePtr(out.data(), x.data(), count, d.first, d.start);
      return out;
    }
    int const lanes = LaneSamples<T>(wide, count);
    for (int i = 0; i < count; ++i)
      out[std::size_t(i)] = Value(kind, d, x[std::size_t(i)], wide, i < lanes);
    return out;
  }

  template<typename T>
  std::vector<T> ReferenceIncreasing(Kind kind, MEnvelopeComputerItemData const& d, double start, double step,
                                     int count, bool wide)
  {
    if (count <= 0)
      return {};
    int const width = RunWidth<T>(wide);
    std::vector<T> out(static_cast<std::size_t>(count));
    switch (kind)
    {
    case Kind::Linear:
    {
      double const y0 = MKernelTest::MulAdd(start, d.first, d.start, wide);
      auto const y = RunningSums(wide, width, y0, step * d.first, count);
      for (int i = 0; i < count; ++i)
        out[std::size_t(i)] = T(y[std::size_t(i)]);
      return out;
    }
    case Kind::Stairs:
    case Kind::Sines:
    {
      std::vector<T> x(static_cast<std::size_t>(count), T(start));
      if (std::fabs(step) >= 1e-10)
      {
        if constexpr (std::is_same_v<T, float>)
          MArray_CopyIncreasing_FloatPtr(x.data(), count, start, step);
        else
          MArray_CopyIncreasing_DoublePtr(x.data(), count, start, step);
      }
      return ReferenceIndices(kind, d, x, wide);
    }
    default:
    {
      auto const p = kind == Kind::Pulses ? PulsePositions(wide, width, start, step, count)
                                          : RunningSums(wide, width, start, step, count);
      for (int i = 0; i < count; ++i)
        out[std::size_t(i)] = Value(kind, d, T(p[std::size_t(i)]), wide, false);
      return out;
    }
    }
  }

  /// Records of every kind over [0.1, 0.9) with several counts, whole and fractional.
  std::vector<std::pair<Kind, MEnvelopeComputerItemData>> Records()
  {
    std::vector<std::pair<Kind, MEnvelopeComputerItemData>> r;
    for (Kind k : AllKinds)
      for (double n : {0.5, 1.0, 2.5, 7.0, 33.0})
        r.push_back({k, Record(k, 0.1, 0.9, 0.2, -0.85, n)});
    return r;
  }

  std::vector<int> Counts(bool isFloat)
  {
    std::vector<int> c;
    for (int i = 1; i <= (isFloat ? 12 : 5); ++i)
      c.push_back(i);
    c.push_back(64);
    c.push_back(257);
    return c;
  }

  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};
  int const BuildLevels[] = {0, 8, 8};

  template<typename T>
  void CheckEveryBuild()
  {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> where(0.1, 0.9);
    double const steps[] = {0.8 / 300.0, -0.0021, 0.0, 1e-11, std::numeric_limits<double>::quiet_NaN()};
    for (bool denormalsAreZero : {false, true})
    {
      MKernelTest::ScopedDenormalsAreZero mode(denormalsAreZero);
      for (int build = 0; build < 3; ++build)
      {
        ASSERT_TRUE(MKernelTest::Required(BuildLevels[build])) << "every build runs on the test machines";
        bool const wide = build > 0;
        for (auto const& [kind, record] : Records())
        {
          Forms<T> const f = FormsOf<T>(build, kind);
          for (int count : Counts(std::is_same_v<T, float>))
          {
            std::string const what = std::string(BuildNames[build]) + " " + Name(kind) + " count " +
                                     std::to_string(count) + (denormalsAreZero ? " DAZ" : "");
            for (double step : steps)
            {
              std::vector<T> out(static_cast<std::size_t>(count));
              f.increasing(record, out.data(), 0.1, step, count);
              auto const expected = ReferenceIncreasing<T>(kind, record, 0.1, step, count, wide);
              ASSERT_EQ(FirstMismatch(out, expected), -1) << what << " step " << step;
            }
            std::vector<T> x(static_cast<std::size_t>(count));
            for (T& v : x)
              v = T(where(random));
            std::vector<T> out(x.size());
            f.indices(record, out.data(), x.data(), count);
            ASSERT_EQ(FirstMismatch(out, ReferenceIndices(kind, record, x, wide)), -1) << what;
            // In place gives the same values.
            std::vector<T> inPlace = x;
            f.indices(record, inPlace.data(), inPlace.data(), count);
            ASSERT_TRUE(SameBits(inPlace, out)) << what << " in place";
          }
        }
      }
    }
  }
} // namespace

TEST(MEnvelopeSegments, EveryBuildFloatBitForBitAgainstTheReference)
{
  CheckEveryBuild<float>();
}

TEST(MEnvelopeSegments, EveryBuildDoubleBitForBitAgainstTheReference)
{
  CheckEveryBuild<double>();
}

// The AVX512 build runs the AVX2 build's code: the same bits everywhere, library tails included.
TEST(MEnvelopeSegments, AVX512EqualsAVX2)
{
  ASSERT_TRUE(MKernelTest::Required(8));
  auto const x = MKernelTest::UniformFloats(1031, -0.5f, 1.5f, 9);
  std::vector<double> xd(x.begin(), x.end());
  for (auto const& [kind, record] : Records())
  {
    std::vector<float> a(x.size()), b(x.size());
    FormsOf<float>(1, kind).indices(record, a.data(), x.data(), int(x.size()));
    FormsOf<float>(2, kind).indices(record, b.data(), x.data(), int(x.size()));
    EXPECT_TRUE(SameBits(a, b)) << Name(kind);
    FormsOf<float>(1, kind).increasing(record, a.data(), -0.3, 0.0017, int(x.size()));
    FormsOf<float>(2, kind).increasing(record, b.data(), -0.3, 0.0017, int(x.size()));
    EXPECT_TRUE(SameBits(a, b)) << Name(kind);
    std::vector<double> c(xd.size()), e(xd.size());
    FormsOf<double>(1, kind).indices(record, c.data(), xd.data(), int(xd.size()));
    FormsOf<double>(2, kind).indices(record, e.data(), xd.data(), int(xd.size()));
    EXPECT_TRUE(SameBits(c, e)) << Name(kind);
    FormsOf<double>(1, kind).increasing(record, c.data(), -0.3, 0.0017, int(xd.size()));
    FormsOf<double>(2, kind).increasing(record, e.data(), -0.3, 0.0017, int(xd.size()));
    EXPECT_TRUE(SameBits(c, e)) << Name(kind);
  }
}

// Counts of 0 and below write nothing, also where stairs and sines would fill (steps below 1e-10).
TEST(MEnvelopeSegments, CountsOfZeroAndBelowWriteNothing)
{
  for (auto const& [kind, record] : Records())
    for (int count : {0, -1, -64})
      for (double step : {0.01, 0.0})
      {
        float f[4] = {7, 7, 7, 7};
        double d[4] = {7, 7, 7, 7};
        PointerForms<float>(kind).increasing(record, f, 0.1, step, count);
        PointerForms<double>(kind).increasing(record, d, 0.1, step, count);
        PointerForms<float>(kind).indices(record, f, f, count);
        PointerForms<double>(kind).indices(record, d, d, count);
        for (int i = 0; i < 4; ++i)
        {
          EXPECT_EQ(f[i], 7.0f) << Name(kind) << " " << count;
          EXPECT_EQ(d[i], 7.0) << Name(kind) << " " << count;
        }
      }
}

// Stairs and sines with steps below 1e-10 (1e-11, NaN) fill every sample with the value at start, and every kind
// with step 0; the float kernels take start as a float. (Lanes and single samples may differ in the sine's last
// bits.)
TEST(MEnvelopeSegments, TinyStepsGiveTheValueAtStart)
{
  double const start = 0.1 + 1e-9; // not a float: the float kernels round it first
  for (Kind kind : AllKinds)
    for (double step : {0.0, 1e-11, -1e-11, std::numeric_limits<double>::quiet_NaN()})
    {
      if (step != 0.0 && kind != Kind::Stairs && kind != Kind::Sines)
        continue; // the other kinds move with any step but 0
      MEnvelopeComputerItemData const record = Record(kind, 0.1, 0.9, 0.2, -0.85, 3.0);
      std::vector<float> f(20);
      std::vector<double> d(20);
      PointerForms<float>(kind).increasing(record, f.data(), start, step, 20);
      PointerForms<double>(kind).increasing(record, d.data(), start, step, 20);
      float atStartF;
      double atStartD;
      float const startF = float(start);
      PointerForms<float>(kind).indices(record, &atStartF, &startF, 1);
      PointerForms<double>(kind).indices(record, &atStartD, &start, 1);
      for (int i = 0; i < 20; ++i)
      {
        EXPECT_NEAR(f[std::size_t(i)], atStartF, 1e-6) << Name(kind) << " " << step << " " << i;
        EXPECT_NEAR(d[std::size_t(i)], atStartD, 1e-12) << Name(kind) << " " << step << " " << i;
      }
    }
}

// The values at the defining points of each kind, in long double, through the pointers.
TEST(MEnvelopeSegments, ClosedForms)
{
  using LD = long double;
  LD const x0 = 0.25L, x1 = 1.25L, y0 = 0.2L, y1 = -0.6L;
  struct Case
  {
    char const* what;
    Kind kind;
    double n;
    double x;      // the position
    LD expected;   // the closed form
    bool fromLeft; // a value just before x (x − 1e-9 in double, x − 2e-6 in float)
  };
  LD const pulsesAt = y0;
  Case const cases[] = {
      {"line at x0", Kind::Linear, 1.0, 0.25, y0, false},
      {"stairs at x0", Kind::Stairs, 4.0, 0.25, y0, false},
      {"pulses at x0", Kind::Pulses, 4.0, 0.25, pulsesAt, false},
      {"saw at x0", Kind::Saw, 4.0, 0.25, y0, false},
      {"triangles at x0", Kind::Triangles, 4.0, 0.25, y0, false},
      {"sines at x0", Kind::Sines, 4.0, 0.25, y0, false}, // M − A
      {"stairs before x1", Kind::Stairs, 4.0, 1.25, y0 + 3 * (y1 - y0) / 4, true},
      {"pulses before x1", Kind::Pulses, 4.0, 1.25, y1, true},
      {"saw before x1", Kind::Saw, 4.0, 1.25, y1, true},
      {"triangles at x1", Kind::Triangles, 4.0, 1.25, y1, false}, // B + A
      {"sines at x1", Kind::Sines, 4.0, 1.25, y1, false},         // M + A
      {"stairs n = 2.5 before x1", Kind::Stairs, 2.5, 1.25, y0 + 2 * (y1 - y0) / 2.5L, true},
      {"saw n = 0.5 before x1", Kind::Saw, 0.5, 1.25, y0 + (y1 - y0) / 2, true},
      {"pulses n = 0.5 before x1", Kind::Pulses, 0.5, 1.25, y0, true},
      {"triangles n = 0.5 flat", Kind::Triangles, 0.5, 0.9, y0, false},
      {"sines n = 0.5 flat", Kind::Sines, 0.5, 0.9, y0, false},
      {"pulses n = 1 first half", Kind::Pulses, 1.0, 0.7, y0, false},
      {"pulses n = 1 second half", Kind::Pulses, 1.0, 0.8, y1, false},
      {"triangles n = 1 middle", Kind::Triangles, 1.0, 0.75, (y0 + y1) / 2, false},
      {"sines n = 1 middle", Kind::Sines, 1.0, 0.75, (y0 + y1) / 2, false},
      // Outside the segment: periodic kinds continue, and the stair holding x0 reaches back one width.
      {"saw continues", Kind::Saw, 4.0, 1.25 + 0.125, y0 + (y1 - y0) / 2, false},
      {"stairs before x0 keep y0", Kind::Stairs, 4.0, 0.25 - 0.2, y0, false},
      {"stairs past x0's doubled stair", Kind::Stairs, 4.0, 0.25 - 0.3, y0 - (y1 - y0) / 4, false},
      {"pulses before x0 keep L0", Kind::Pulses, 4.0, 0.25 - 0.1, y0, false},
      {"pulses past x0's doubled half", Kind::Pulses, 4.0, 0.25 - 0.2, y1, false},
  };
  for (Case const& c : cases)
  {
    MEnvelopeComputerItemData const r = Record(c.kind, double(x0), double(x1), double(y0), double(y1), c.n);
    double const xd = c.fromLeft ? c.x - 1e-9 : c.x;
    float const xf = c.fromLeft ? float(c.x - 2e-6) : float(c.x);
    double d;
    float f;
    PointerForms<double>(c.kind).indices(r, &d, &xd, 1);
    PointerForms<float>(c.kind).indices(r, &f, &xf, 1);
    EXPECT_NEAR(d, double(c.expected), 2e-8) << c.what;
    EXPECT_NEAR(f, double(c.expected), 2e-5) << c.what;
    // The running forms give the same value at their start.
    PointerForms<double>(c.kind).increasing(r, &d, xd, 0.001, 1);
    PointerForms<float>(c.kind).increasing(r, &f, double(xf), 0.001, 1);
    EXPECT_NEAR(d, double(c.expected), 2e-8) << c.what << " running";
    EXPECT_NEAR(f, double(c.expected), 2e-5) << c.what << " running";
  }
  // A rate of 0: triangles give B and sines M − A everywhere.
  MEnvelopeComputerItemData flat{1.25, 0.25, 0.2, -0.8, 0.0, 0.0};
  for (double x : {0.25, 0.6, 1.2, 7.0})
  {
    double d;
    PointerForms<double>(Kind::Triangles).indices(flat, &d, &x, 1);
    EXPECT_EQ(d, 0.2);
    PointerForms<double>(Kind::Sines).indices(flat, &d, &x, 1);
    EXPECT_NEAR(d, 0.2 - -0.8, 1e-15);
  }
  // A NaN position in pulses gives L0 (the failed conversion's −2^31 is even), in every build.
  MEnvelopeComputerItemData const pulses = Record(Kind::Pulses, 0.25, 1.25, 0.2, -0.6, 4.0);
  std::vector<float> nans(11, std::numeric_limits<float>::quiet_NaN());
  std::vector<double> nansD(5, std::numeric_limits<double>::quiet_NaN());
  for (int build = 0; build < 3; ++build)
  {
    std::vector<float> f = nans;
    std::vector<double> d = nansD;
    FormsOf<float>(build, Kind::Pulses).indices(pulses, f.data(), f.data(), int(f.size()));
    FormsOf<double>(build, Kind::Pulses).indices(pulses, d.data(), d.data(), int(d.size()));
    for (float v : f)
      EXPECT_EQ(v, 0.2f) << BuildNames[build];
    for (double v : d)
      EXPECT_EQ(v, 0.2) << BuildNames[build];
  }
}

// Running forms over a whole segment stay within float rounding of the double closed form, in every build, at
// positions away from stair and pulse edges (an edge within rounding may fall either side).
TEST(MEnvelopeSegments, RunningFormsFollowTheSegment)
{
  using LD = long double;
  LD const x0 = 0.25L, x1 = 1.25L, y0 = 0.2L, y1 = -0.6L, n = 4.0L;
  auto exact = [&](Kind kind, LD x) -> LD {
    LD const u = (x - x0) / (x1 - x0);
    switch (kind)
    {
    case Kind::Linear: return y0 + (y1 - y0) * u;
    case Kind::Stairs: return y0 + std::floor(u * n) * (y1 - y0) / n;
    case Kind::Pulses: return (long(std::floor(u * 2 * n)) & 1) ? y1 : y0;
    case Kind::Saw: return y0 + (y1 - y0) * (u * n - std::floor(u * n));
    case Kind::Triangles:
    {
      LD const t = u * (n - 0.5L), f = t - std::floor(t);
      return y0 + (y1 - y0) * (1 - std::fabs(2 * f - 1));
    }
    case Kind::Sines:
      return (y0 + y1) / 2 + (y1 - y0) / 2 * std::sin(u * (2 * 3.14159265358979323846L * n - 3.14159265358979323846L) -
                                                      3.14159265358979323846L / 2);
    }
    return 0;
  };
  int const count = 1000; // step 0.001: positions at k·0.001 + 0.25, never within 1e-4 of an edge (edges at 1/8)
  for (int build = 0; build < 3; ++build)
    for (Kind kind : AllKinds)
    {
      MEnvelopeComputerItemData const r = Record(kind, 0.25, 1.25, 0.2, -0.6, 4.0);
      std::vector<float> f(count);
      std::vector<double> d(count);
      FormsOf<float>(build, kind).increasing(r, f.data(), 0.25 + 0.0005, 0.001, count);
      FormsOf<double>(build, kind).increasing(r, d.data(), 0.25 + 0.0005, 0.001, count);
      for (int i = 0; i < count; ++i)
      {
        LD const x = 0.2505L + i * 0.001L;
        ASSERT_NEAR(d[std::size_t(i)], double(exact(kind, x)), 1e-11) << BuildNames[build] << " " << Name(kind) << i;
        ASSERT_NEAR(f[std::size_t(i)], double(exact(kind, x)), 2e-5) << BuildNames[build] << " " << Name(kind) << i;
      }
    }
}
