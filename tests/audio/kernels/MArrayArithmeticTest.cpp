// Every build of the float arithmetic and ramp kernels against a plain sequential reference, bit for bit: counts
// around every threshold, arrays that alias each other in the ways callers use (and a few they should not), nothing
// written outside the outputs, with and without flush-to-zero / denormals-are-zero.
#include "audio/kernels/MArrayArithmeticCalls.h"
#include "audio/kernels/MKernelTestRequirements.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace
{
  using MKernelTest::MulAdd;

  // Minimum and maximum as the processor takes them: the second operand unless the first is strictly smaller
  // (larger). The kernels clamp with these, so ±0 pairs come out alike on every path.
  float Min(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
  float Max(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }
  float Clamp(float x, float low, float high) { return Max(Min(x, high), low); }

  /// The builds' arithmetic: the Default build rounds every operation; the 8-wide builds fuse where the kernel says
  /// and split ramps over 8 lanes.
  struct Shape
  {
    bool wide;
    bool vectorPath; ///< the block took the vector part (ramp kernels only: the only ones where it shows)
  };

  /// r_i as the build forms it. Scalar loop: a running double sum. Default vector part (steps of 8): 4 lanes from
  /// start + k·step, each group the previous plus 4·step. 8-wide vector part (steps of 32): lanes from
  /// fma(k, step, start), k < 8, each group the one 8 earlier plus 8·step. The scalar rest restarts at start + n·step
  /// (fused in the 8-wide builds).
  std::vector<double> RampValues(int count, double start, double step, Shape shape)
  {
    std::vector<double> r(count > 0 ? count : 0);
    int n = 0;
    if (shape.vectorPath)
    {
      int lanes = shape.wide ? 8 : 4;
      int stepElements = shape.wide ? 32 : 8;
      n = count / stepElements * stepElements;
      std::vector<double> lane(lanes);
      for (int k = 0; k < lanes; ++k)
        lane[k] = shape.wide ? std::fma(double(k), step, start) : start + k * step;
      double increment = lanes * step;
      for (int i = 0; i < n; i += lanes)
        for (int k = 0; k < lanes; ++k)
        {
          r[i + k] = lane[k];
          lane[k] += increment;
        }
    }
    double running = n == 0 ? start : shape.wide ? std::fma(double(n), step, start) : start + n * step;
    for (int i = n; i < count; ++i, running += step)
      r[i] = running;
    return r;
  }

  using namespace MArrayArithmeticCalls;

  /// A kernel's call and its reference: the plain loop over i of the kernel's formula, with r_i the ramp as the
  /// shape forms it and a·b + c fused where `fused` says.
  struct KernelCase
  {
    Call const* call;
    void (*reference)(Shape, bool fused, Pointers, int count, Scalars const&);
  };

#define REFERENCE(...)                                                                                                 \
  [](Shape shape, bool fused, Pointers p, int n, Scalars const& s) {                                                   \
    (void)fused, (void)s;                                                                                              \
    std::vector<double> r = RampValues(n, s.d[0], s.d[1], shape);                                                      \
    for (int i = 0; i < n; ++i)                                                                                        \
    {                                                                                                                  \
      __VA_ARGS__;                                                                                                     \
    }                                                                                                                  \
  }

  std::vector<KernelCase> const& Kernels()
  {
    static std::vector<KernelCase> const kernels = {
      {Find("NegI"), REFERENCE(p.dstA[i] = -p.dstA[i])},
      {Find("CopyIncreasing"), REFERENCE(p.dstA[i] = float(r[i]))},
      {Find("Mod1"), REFERENCE(p.dstA[i] = p.srcA[i] - floorf(p.srcA[i]))},
      {Find("SubtractFrom"), REFERENCE(p.dstA[i] = s.f[0] - p.srcA[i])},
      {Find("Limit"), REFERENCE(p.dstA[i] = Clamp(p.srcA[i], s.f[0], s.f[1]))},
      {Find("LimitNaNToZero"),
       REFERENCE(float x = p.srcA[i]; p.dstA[i] = std::isnan(x) ? 0.0f : Clamp(x, s.f[0], s.f[1]))},
      {Find("Multiply"), REFERENCE(p.dstA[i] = p.srcA[i] * s.f[0])},
      {Find("MultiplyIncreasing"), REFERENCE(p.dstA[i] = float(r[i]) * p.srcA[i])},
      {Find("MultiplyAdd"), REFERENCE(p.dstA[i] = MulAdd(p.srcA[i], s.f[0], p.dstA[i], fused))},
      {Find("MultiplyAddIncreasing"), REFERENCE(p.dstA[i] = MulAdd(float(r[i]), p.srcA[i], p.dstA[i], fused))},
      {Find("AddThenMultiply"), REFERENCE(p.dstA[i] = (p.srcA[i] + s.f[0]) * s.f[1])},
      {Find("AddThenMultiplyAndLimit"), REFERENCE(p.dstA[i] = Clamp((p.srcA[i] + s.f[0]) * s.f[1], s.f[2], s.f[3]))},
      {Find("MultiplyThenAdd"), REFERENCE(p.dstA[i] = MulAdd(p.srcA[i], s.f[0], s.f[1], fused))},
      {Find("Multiply2Dst"), REFERENCE(float product = p.srcA[i] * s.f[0]; p.dstA[i] = product; p.dstB[i] = product)},
      {Find("Multiply2DstAdd"), REFERENCE(float product = p.srcA[i] * s.f[0]; p.dstA[i] = p.dstA[i] + product;
                                          p.dstB[i] = p.dstB[i] + product)},
      {Find("MultiplyArrays2Dst"),
       REFERENCE(float product = p.srcA[i] * p.srcB[i]; p.dstA[i] = product; p.dstB[i] = product)},
      {Find("MultiplyArrays2DstAdd"), REFERENCE(float product = p.srcA[i] * p.srcB[i]; p.dstA[i] = p.dstA[i] + product;
                                                p.dstB[i] = p.dstB[i] + product)},
      {Find("MultiplyArraysMul"), REFERENCE(p.dstA[i] = (p.srcA[i] * s.f[0]) * p.srcB[i])},
      {Find("MultiplyArraysMulAdd"), REFERENCE(p.dstA[i] = MulAdd(p.srcA[i] * s.f[0], p.srcB[i], p.dstA[i], fused))},
    };
    return kernels;
  }
#undef REFERENCE

  /// Where each array starts: a region (each one block plus a gap long) and an element offset into it.
  struct Place
  {
    int region, delta;
  };

  struct Layout
  {
    std::string name;
    unsigned roles; ///< arrays the layout is about; skipped for kernels without them
    Place dstA, dstB, srcA, srcB;
  };

  constexpr Place R0{0, 0}, R1{1, 0}, R2{2, 0}, R3{3, 0};

  std::vector<Layout> const& Layouts()
  {
    static std::vector<Layout> const layouts = [] {
      std::vector<Layout> l = {
        {"separate arrays", 0, R0, R1, R2, R3},
        {"in place", SrcA, R2, R1, R2, R3},
        {"in place on the second input", SrcB, R3, R1, R2, R3},
        {"both inputs one array", SrcB, R0, R1, R2, R2},
        {"output one before the input", SrcA, {2, -1}, R1, R2, R3},
        {"output one after the second input", SrcB, {3, 1}, R1, R2, R3},
        {"outputs one array", DstB, R0, R0, R2, R3},
        {"second output one after the first", DstB, R0, {0, 1}, R2, R3},
        {"first output one after the second", DstB, {0, 1}, R0, R2, R3},
        {"second output in place", DstB | SrcA, R0, R2, R2, R3},
        {"second output one after the input", DstB | SrcA, R0, {2, 1}, R2, R3},
        {"second output one after the second input", DstB | SrcB, R0, {3, 1}, R2, R3},
        {"every array the same", DstB | SrcA | SrcB, R2, R2, R2, R2},
      };
      // Outputs starting just inside and just beyond one vector step (4, 8, 16 or 32 elements) after the input.
      for (int delta : {1, 3, 4, 7, 8, 12, 15, 16, 24, 31, 32, 33})
        l.push_back({"output " + std::to_string(delta) + " after the input", SrcA, {2, delta}, R1, R2, R3});
      return l;
    }();
    return layouts;
  }

  /// Values of every kind the kernels meet: zeros of both signs, subnormals, small integers, large magnitudes and
  /// full-mantissa values around 1 (where fused and separate roundings differ).
  float RandomValue(std::mt19937& rng)
  {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (rng() % 16)
    {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return MKernelTest::FloatFromBits((rng() & 0x007FFFFFu) | (rng() & 0x80000000u));
    case 3:
      return float(int(rng() % 17) - 8);
    case 4:
      return std::ldexp(unit(rng), 20 + int(rng() % 20));
    case 5:
      return std::ldexp(unit(rng), -120 - int(rng() % 6)); // products of these underflow
    default:
      return std::ldexp(unit(rng), int(rng() % 12) - 8);
    }
  }

  /// A ramp whose value start + n·step lands on the float midpoint 1 + 2^-24 when the product is rounded before the
  /// sum, but beyond it when the two are fused: how a lane's first value or the restart after the vector part is
  /// formed then decides the element's float.
  void RampAtAMidpoint(std::mt19937& rng, int n, Scalars& s)
  {
    double const midpoint = 1.0 + std::ldexp(1.0, -24);
    std::uniform_real_distribution<double> spread(4.0, 4.5);
    for (int attempt = 0; attempt < 100000; ++attempt)
    {
      double step = spread(rng) / n;
      double product = n * step;
      double residual = std::fma(double(n), step, -product); // exact: n·step − product
      double start = midpoint - product;
      if (std::fabs(residual) >= std::ldexp(1.0, -52) && start + product == midpoint)
      {
        s.d[0] = start;
        s.d[1] = step;
        return;
      }
    }
    ADD_FAILURE() << "no midpoint ramp for n = " << n;
  }

  Scalars RandomScalars(std::mt19937& rng, int count)
  {
    Scalars s;
    for (float& f : s.f)
      f = RandomValue(rng);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    switch (rng() % 8)
    {
    case 4:
    {
      // Alternately the Default build's restart (after whole steps of 8) and the 8-wide builds' (steps of 32);
      // n·step is exact for a power of two n.
      int stepElements = (rng() & 1) ? 32 : 8;
      int n = count > 0 ? count / stepElements * stepElements : 0;
      RampAtAMidpoint(rng, (n & (n - 1)) != 0 ? n : 3 * stepElements, s);
      break;
    }
    case 5:
    {
      // A lane whose first value start + k·step is fused in the 8-wide builds.
      int const lanes[] = {3, 5, 6, 7};
      RampAtAMidpoint(rng, lanes[rng() % 4], s);
      break;
    }
    case 0: // a fade in, as the analyzer's cross-fades pass it
      s.d[0] = 0.0;
      s.d[1] = count > 0 ? 1.0 / count : 0.1;
      break;
    case 1: // a fade out
      s.d[0] = 1.0;
      s.d[1] = count > 0 ? -1.0 / count : -0.1;
      break;
    case 2: // a gain ramp between two gains
      s.d[0] = 2 * unit(rng);
      s.d[1] = unit(rng) / 64;
      break;
    case 3: // a wide ramp, far from any binary fraction
      s.d[0] = std::ldexp(unit(rng), int(rng() % 10));
      s.d[1] = std::ldexp(unit(rng), -int(rng() % 30));
      break;
    default:
      // Every value within a few double roundings of a float midpoint: whether a sum was formed by lanes, by a
      // running sum, fused or not then decides the float it rounds to, so a wrong lane scheme shows.
      s.d[0] = 1.0 + std::ldexp(1.0, -24) + std::ldexp(double(int(rng() % 64) - 32), -23);
      s.d[1] = std::ldexp(double(int(rng() % 7) - 3), -23) + std::ldexp(unit(rng), -52 - int(rng() % 12));
      break;
    }
    return s;
  }

  std::string Hex(float x)
  {
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%08x)", double(x), unsigned(MKernelTest::BitsOf(x)));
    return text;
  }

  /// One block's memory: four regions with gaps, each array placed by a layout, filled with random values.
  struct Memory
  {
    static constexpr int margin = 64;
    int regionLength;
    std::vector<float> cells;

    explicit Memory(int count) : regionLength((count > 0 ? count : 0) + margin), cells(margin + 4 * regionLength) {}

    float* At(std::vector<float>& c, Place place) const
    {
      return c.data() + margin + place.region * regionLength + place.delta;
    }
    Pointers PointersIn(std::vector<float>& c, Layout const& l) const
    {
      return {At(c, l.dstA), At(c, l.dstB), At(c, l.srcA), At(c, l.srcB)};
    }
  };

  /// Whether the build takes a ramp kernel's vector part with this layout: the block reaches one step and an output
  /// that is read shares no element with the input unless it is the input; one that is only written does not start
  /// less than a step after it.
  bool RampVectorPath(Call const& k, Pointers p, int count, bool wide)
  {
    int step = wide ? 32 : 8;
    if (count < step)
      return false;
    if (!(k.roles & SrcA))
      return true;
    auto d = reinterpret_cast<std::uintptr_t>(p.dstA);
    auto s = reinterpret_cast<std::uintptr_t>(p.srcA);
    std::uintptr_t bytes = std::uintptr_t(count) * sizeof(float);
    if (k.readsOutput)
      return d == s || d + bytes <= s || s + bytes <= d;
    return !(d > s && d - s < std::uintptr_t(step) * sizeof(float));
  }

  std::vector<int> Counts()
  {
    std::vector<int> counts = MKernelTest::BlockCounts();
    // Ramp restarts after 3, 5, 9 and 31 steps, where n·step is rounded.
    for (int c : {97, 161, 300, 1000, -1, -8, -40, INT_MIN})
      counts.push_back(c);
    return counts;
  }

  char const* const BuildNames[] = {"Default", "AVX2", "AVX512"};

  class ArrayArithmetic : public testing::TestWithParam<KernelCase>
  {
  };
}

TEST_P(ArrayArithmetic, EveryBuildEqualsTheSequentialReferenceBitForBit)
{
  KernelCase const& kernel = GetParam();
  Call const& k = *kernel.call;
  int failures = 0;
  for (int count : Counts())
    for (Layout const& layout : Layouts())
    {
      if ((layout.roles & ~k.roles) != 0)
        continue;
      // Ramps get more draws: their lane and restart roundings show only for some starts and steps.
      for (int trial = 0; trial < (k.ramp ? 8 : 2); ++trial)
      {
        bool denormalsAreZero = trial % 2 != 0;
        MKernelTest::ScopedDenormalsAreZero mode(denormalsAreZero);
        std::mt19937 rng(static_cast<unsigned>(count) * 7919u + static_cast<unsigned>(&layout - Layouts().data()) +
                         (static_cast<unsigned>(trial) << 24));
        Memory memory(count);
        for (float& cell : memory.cells)
          cell = RandomValue(rng);
        Scalars scalars = RandomScalars(rng, count);
        std::vector<float> avx2Result;
        for (int build = 0; build < 3; ++build)
        {
          if (!MKernelTest::Required(build == 0 ? 0 : 8))
            continue;
          bool wide = build != 0;
          std::vector<float> actual = memory.cells;
          std::vector<float> expected = memory.cells;
          k.run(build, memory.PointersIn(actual, layout), count, scalars);
          Pointers reference = memory.PointersIn(expected, layout);
          Shape shape{wide, k.ramp && RampVectorPath(k, reference, count, wide)};
          kernel.reference(shape, wide, reference, count, scalars);
          std::ptrdiff_t at = MKernelTest::FirstDifferenceAt(actual, expected);
          if (at >= 0)
          {
            ADD_FAILURE() << k.name << " build " << BuildNames[build] << ", count " << count << ", " << layout.name
                          << (denormalsAreZero ? ", FTZ/DAZ" : "") << ": cell " << at - Memory::margin << " is "
                          << Hex(actual[at]) << ", expected " << Hex(expected[at]);
            if (++failures >= 10)
              return;
          }
          if (build == 1)
          {
            avx2Result = actual;
          }
          else if (build == 2)
          {
            EXPECT_EQ(std::memcmp(actual.data(), avx2Result.data(), actual.size() * sizeof(float)), 0)
                << k.name << ": AVX512 differs from AVX2, count " << count << ", " << layout.name;
          }
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ArrayArithmetic, testing::ValuesIn(Kernels()),
                         [](testing::TestParamInfo<KernelCase> const& info) { return info.param.call->name; });

TEST(ArrayArithmeticSilenceTest, EveryBuildFindsTheFirstMagnitudeAtOrAboveTheThreshold)
{
  float const below = std::nextafter(1e-8f, 0.0f);
  float const nan = std::nanf("");
  struct Case
  {
    char const* name;
    std::vector<float> values;
    int count;
    float threshold;
    bool expected;
  };
  Case const cases[] = {
    {"equal to the threshold", {0.0f, 1e-8f}, 2, 1e-8f, true},
    {"minus the threshold", {0.0f, -1e-8f}, 2, 1e-8f, true},
    {"all just below", {below, -below, 0.0f, -0.0f}, 4, 1e-8f, false},
    {"count 0", {1.0f}, 0, 1e-8f, false},
    {"negative count", {1.0f}, -1, 1e-8f, false},
    {"hit beyond the count", {0.0f, 0.0f, 1.0f}, 2, 1e-8f, false},
    {"NaN never qualifies", {nan, -nan}, 2, 0.0f, false},
    {"NaN before a hit", {nan, 0.5f}, 2, 0.5f, true},
    {"NaN threshold", {1.0f, 1e30f}, 2, nan, false},
    {"infinity", {0.0f, -INFINITY}, 2, 1e30f, true},
    {"zero threshold takes zero", {-0.0f}, 1, 0.0f, true},
    {"subnormal magnitude", {-1e-40f}, 1, 1e-41f, true},
  };
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_IsAboveThresholdAbs_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (Case const& c : cases)
      EXPECT_EQ(build.function(c.values.data(), c.count, c.threshold), c.expected) << build.name << ": " << c.name;
  }

  // Long random blocks, the only hit anywhere (or none), as the sleep-on-silence test meets them.
  std::mt19937 rng(11);
  for (int count : MKernelTest::BlockCounts())
  {
    std::vector<float> values(count + 1, 0.0f);
    for (float& v : values)
      v = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), -30);
    int hit = count > 0 ? int(rng() % unsigned(count + 1)) : 0; // == count: no hit inside
    values[hit] = (rng() & 1) ? 1e-8f : -1e-8f;
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_IsAboveThresholdAbs_Float))
    {
      if (MKernelTest::Required(build.minimumLevel))
      {
        EXPECT_EQ(build.function(values.data(), count, 1e-8f), hit < count) << build.name << ", count " << count;
      }
    }
  }
}

// The scan goes by groups of vectors: a single hit at any position of a block (group, lone vector or scalar rest)
// is found, NaNs around it never count, and a hit just past the count is never read as one.
TEST(MArrayArithmetic, IsAboveThresholdAbsFindsAHitAtEveryPosition)
{
  constexpr int count = 83; // two groups of 32 and 16 lanes, lone vectors and a scalar rest in every build
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_IsAboveThresholdAbs_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int hit = 0; hit <= count; ++hit)
    {
      std::vector<float> values(count + 1, 0.25f);
      for (int i = 0; i < count; i += 5)
        values[static_cast<std::size_t>(i)] = i % 2 ? NAN : -0.5f;
      values[static_cast<std::size_t>(hit)] = hit % 2 ? 2.0f : -2.0f;
      EXPECT_EQ(build.function(values.data(), count, 1.0f), hit < count) << build.name << ", hit " << hit;
    }
  }
}

// Mod1 against floorf on the values where a floor without the library could go wrong: negative fractions, -0,
// the neighbours of 2^23 (from where every float is an integer), the int range's ends, infinities and NaN.
TEST(MArrayArithmetic, Mod1TakesTheLibraryFloorOfEveryKindOfValue)
{
  std::vector<float> values = {-0.0f, 0.0f, -0.5f, 0.5f, -1.0f, -1.5f, 1.5f, -1e-45f, 1e-45f, -0.99999994f,
                               8388607.5f, -8388607.5f, 8388608.0f, -8388608.0f, 8388609.0f, -8388609.0f,
                               std::nextafter(8388608.0f, 0.0f), -std::nextafter(8388608.0f, 0.0f), 2147483648.0f,
                               -2147483648.0f, 3e9f, -3e9f, 1e38f, -1e38f, INFINITY, -INFINITY, NAN, -NAN};
  for (int i = 0; values.size() % 32 != 0; ++i)
    values.push_back(-0.25f * static_cast<float>(i) - 0.125f);
  std::vector<float> expected(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    expected[i] = values[i] - floorf(values[i]);
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_Mod1_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    std::vector<float> out(values.size());
    build.function(out.data(), values.data(), static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_TRUE(MKernelTest::SameBits(out[i], expected[i]))
        << build.name << ": " << values[i] << " gives " << out[i] << ", not " << expected[i];
  }
}

// The output guard: NaN of either sign becomes +0, infinities and values past the bounds become the bounds, ±0 and
// the bounds themselves pass unchanged; at every position of a block (vector groups and scalar rest alike).
TEST(MArrayArithmetic, LimitNaNToZeroTurnsNaNToZeroAndClampsTheRest)
{
  float const bound = 100000.0f;
  std::vector<float> const special = {NAN, -NAN, INFINITY, -INFINITY, bound, -bound, std::nextafter(bound, 1e9f),
                                      -std::nextafter(bound, 1e9f), 0.0f, -0.0f, 1e-45f, 3e38f, -3e38f, 12.5f};
  auto expected = [&](float v) {
    // The guard as a plain branchy loop writes it: the kernel must agree bit for bit.
    return v >= -bound ? (v <= bound ? v : bound) : (v < -bound ? -bound : 0.0f);
  };
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_LimitNaNToZero_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : {1, 7, 8, 15, 16, 31, 32, 47, 83})
      for (std::size_t s = 0; s < special.size(); ++s)
      {
        std::vector<float> values(static_cast<std::size_t>(count), 0.5f);
        for (int i = 0; i < count; ++i)
          values[static_cast<std::size_t>(i)] = special[(s + static_cast<std::size_t>(i) * 5) % special.size()];
        std::vector<float> out(values.size() + 1, 7.0f);
        build.function(out.data(), values.data(), count, -bound, bound);
        for (int i = 0; i < count; ++i)
          EXPECT_TRUE(MKernelTest::SameBits(out[static_cast<std::size_t>(i)], expected(values[static_cast<std::size_t>(i)])))
              << build.name << ", count " << count << ", input " << values[static_cast<std::size_t>(i)];
        EXPECT_EQ(out.back(), 7.0f) << build.name << ": written past the count";
      }
    // In place, as the output guard runs.
    std::vector<float> values(special);
    build.function(values.data(), values.data(), int(values.size()), -bound, bound);
    for (std::size_t i = 0; i < special.size(); ++i)
      EXPECT_TRUE(MKernelTest::SameBits(values[i], expected(special[i]))) << build.name << ", in place " << special[i];
  }
}

// The multi-channel guard: each channel exactly as the single-channel guard leaves it in place, for 0 to 3 channels
// of every block length, with a null channel among them skipped; no channel at or past the count touched and nothing
// written past a channel's count.
TEST(MArrayArithmetic, LimitNaNToZeroChannelsGuardsEachChannelAsTheSingleGuard)
{
  float const bound = 100000.0f;
  float const specials[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f, 3e38f, -3e38f, 1e-40f};
  auto single = [&](float v) { return v >= -bound ? (v <= bound ? v : bound) : (v < -bound ? -bound : 0.0f); };
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_LimitNaNToZeroChannels_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int channels = 0; channels <= 3; ++channels)
      for (int count : MKernelTest::BlockCounts())
        for (int missing : {-1, 1})
        {
          std::size_t const n = static_cast<std::size_t>(count);
          std::vector<std::vector<float>> data(4), expected(4);
          float* pointers[4];
          for (std::size_t c = 0; c < 4; ++c)
          {
            data[c] = MKernelTest::UniformFloats(n + 1, -3e5f, 3e5f, unsigned(11 + c + n));
            for (std::size_t i = c; i < n; i += 7)
              data[c][i] = specials[(i + c) % std::size(specials)];
            expected[c] = data[c];
            bool const guarded = int(c) < channels && int(c) != missing;
            if (guarded)
              for (std::size_t i = 0; i < n; ++i)
                expected[c][i] = single(data[c][i]);
            pointers[c] = int(c) == missing ? nullptr : data[c].data();
          }
          build.function(pointers, channels, count, -bound, bound);
          for (std::size_t c = 0; c < 4; ++c)
            EXPECT_TRUE(MKernelTest::SameBits(data[c], expected[c]))
                << build.name << ", " << channels << " channels, count " << count << ", channel " << missing
                << " null: channel " << c << " differs at " << MKernelTest::FirstDifferenceAt(data[c], expected[c]);
        }
  }
}

// The guard that reports its peak: every channel exactly as the plain multi-channel guard of the same build leaves it
// (which the test above holds to the single guard), and the peak the largest magnitude among the written values (a
// NaN written as 0, a huge value as the bound), for 0 to 3 channels of every block length with a null channel
// skipped, in both denormal modes; nothing written past a channel's count.
TEST(MArrayArithmetic, LimitNaNToZeroChannelsPeakGuardsAsThePlainGuardAndReturnsThePeakItWrote)
{
  float const bound = 100000.0f;
  float const specials[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f, 3e38f, -3e38f, 1e-40f, -1e-40f};
  auto const plain = MKERNEL_TEST_BUILDS(MArray_LimitNaNToZeroChannels_Float);
  auto const builds = MKERNEL_TEST_BUILDS(MArray_LimitNaNToZeroChannelsPeak_Float);
  for (bool daz : {false, true})
  {
    MKernelTest::ScopedDenormalsAreZero mode(daz);
    for (std::size_t k = 0; k < builds.size(); ++k)
    {
      auto const& build = builds[k];
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      for (int channels = 0; channels <= 3; ++channels)
        for (int count : MKernelTest::BlockCounts())
          for (int missing : {-1, 1})
            for (float scale : {3e5f, 1e-3f})
            {
              std::size_t const n = static_cast<std::size_t>(count);
              std::vector<std::vector<float>> data(4), expected(4);
              float* pointers[4];
              float* expectedPointers[4];
              for (std::size_t c = 0; c < 4; ++c)
              {
                data[c] = MKernelTest::UniformFloats(n + 1, -scale, scale, unsigned(17 + c + n));
                for (std::size_t i = c; i < n; i += 7)
                  data[c][i] = specials[(i + c) % std::size(specials)];
                expected[c] = data[c];
                pointers[c] = int(c) == missing ? nullptr : data[c].data();
                expectedPointers[c] = int(c) == missing ? nullptr : expected[c].data();
              }
              plain[k].function(expectedPointers, channels, count, -bound, bound);
              float peak = 0.0f;
              for (int c = 0; c < channels; ++c)
                if (c != missing)
                  for (std::size_t i = 0; i < n; ++i)
                  {
                    float const a = std::fabs(expected[std::size_t(c)][i]);
                    peak = a > peak ? a : peak;
                  }
              float const got = build.function(pointers, channels, count, -bound, bound);
              std::string const where = std::string(build.name) + ", " + std::to_string(channels) + " channels, count " +
                                        std::to_string(count) + ", scale " + std::to_string(scale) +
                                        (daz ? ", DAZ" : "");
              EXPECT_TRUE(MKernelTest::SameBits(std::vector<float>{got}, std::vector<float>{peak}))
                  << where << ": peak " << got << " instead of " << peak;
              for (std::size_t c = 0; c < 4; ++c)
                EXPECT_TRUE(MKernelTest::SameBits(data[c], expected[c]))
                    << where << ": channel " << c << " differs at "
                    << MKernelTest::FirstDifferenceAt(data[c], expected[c]);
            }
    }
  }
}

// The meter's peak: the largest magnitude over every present channel, NaN samples passed over (also in first place
// and alone), 0 for no channel or no sample, whichever part of the scan holds it, in both denormal modes.
TEST(MArrayArithmetic, PeakMagnitudeChannelsFindsTheLargestMagnitudeAndPassesOverNaN)
{
  float const specials[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f, 1e-40f, -1e-40f, -3e38f};
  auto reference = [](std::vector<std::vector<float>> const& data, float const* const* pointers, int channels,
                      int count)
  {
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
      if (pointers[c])
        for (int i = 0; i < count; ++i)
        {
          float const a = std::fabs(data[std::size_t(c)][std::size_t(i)]);
          peak = a > peak ? a : peak;
        }
    return peak;
  };
  for (bool daz : {false, true})
  {
    MKernelTest::ScopedDenormalsAreZero mode(daz);
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_PeakMagnitudeChannels_Float))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      for (int channels = 0; channels <= 3; ++channels)
        for (int count : MKernelTest::BlockCounts())
          for (int shape = 0; shape < 4; ++shape)
          {
            // 0: random with specials; 1: one loud sample moving through the block; 2: NaN first, then small values;
            // 3: denormals only.
            std::size_t const n = static_cast<std::size_t>(count);
            std::vector<std::vector<float>> data(4);
            float const* pointers[4];
            for (std::size_t c = 0; c < 4; ++c)
            {
              data[c] = MKernelTest::UniformFloats(n + 1, -1.0f, 1.0f, unsigned(29 + c + n));
              if (shape == 0)
                for (std::size_t i = c; i < n; i += 5)
                  data[c][i] = specials[(i + c) % std::size(specials)];
              if (shape == 1 && n > 0)
                data[c][(n - 1) * c / 3] = -2.5f - float(c);
              if (shape == 2 && n > 0)
                data[c][0] = NAN;
              if (shape == 3)
                for (std::size_t i = 0; i <= n; ++i)
                  data[c][i] = i % 2 ? 1e-40f : -2e-40f;
              data[c][n] = -1e30f; // past the count: never read
              pointers[c] = channels > 1 && c == 1 ? nullptr : data[c].data();
            }
            float const expected = reference(data, pointers, channels, count);
            float const got = build.function(pointers, channels, count);
            EXPECT_TRUE(MKernelTest::SameBits(std::vector<float>{got}, std::vector<float>{expected}))
                << build.name << ", " << channels << " channels, count " << count << ", shape " << shape
                << (daz ? ", DAZ" : "") << ": " << got << " instead of " << expected;
          }
    }
  }
}

// The multi-channel multiply: each channel as the plain loop gives it, for 0 to 3 channels of every block length, out
// of place and in place, with denormals, infinities and NaN among the inputs, in both denormal modes; nothing written
// past a channel's count and no channel at or past the channel count touched.
TEST(MArrayArithmetic, MultiplyChannelsMultipliesEachChannelAsThePlainLoop)
{
  float const specials[] = {1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, -0.0f, 3e38f};
  for (bool daz : {false, true})
  {
    MKernelTest::ScopedDenormalsAreZero mode(daz);
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MultiplyChannels_Float))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      for (int channels = 0; channels <= 3; ++channels)
        for (int count : MKernelTest::BlockCounts())
          for (bool inPlace : {false, true})
          {
            std::size_t const n = static_cast<std::size_t>(count);
            std::vector<std::vector<float>> src(4), dst(4), expected(4);
            float* dstPointers[4];
            float const* srcPointers[4];
            for (std::size_t c = 0; c < 4; ++c)
            {
              src[c] = MKernelTest::UniformFloats(n + 1, -2.0f, 2.0f, unsigned(7 + c + n));
              for (std::size_t i = c; i < n; i += 11)
                src[c][i] = specials[(i + c) % std::size(specials)];
              dst[c] = inPlace ? src[c] : std::vector<float>(n + 1, 5.0f);
              expected[c] = dst[c];
              if (int(c) < channels)
                for (std::size_t i = 0; i < n; ++i)
                  expected[c][i] = src[c][i] * -0.7f;
              dstPointers[c] = dst[c].data();
              srcPointers[c] = inPlace ? dst[c].data() : src[c].data();
            }
            build.function(dstPointers, srcPointers, channels, count, -0.7f);
            for (std::size_t c = 0; c < 4; ++c)
              EXPECT_TRUE(MKernelTest::SameBits(dst[c], expected[c]))
                  << build.name << ", " << channels << " channels, count " << count << (inPlace ? ", in place" : "")
                  << (daz ? ", DAZ" : "") << ": channel " << c << " differs at "
                  << MKernelTest::FirstDifferenceAt(dst[c], expected[c]);
          }
    }
  }
}
