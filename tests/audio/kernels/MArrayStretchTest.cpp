#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
  using Int64 = std::int64_t;

  // ---- Reference, written from the stated rules --------------------------------------------------------------

  /// The position table of a stretch as one table over all outputs, with the count of interpolated outputs.
  std::vector<Int64> ReferencePositions(int dstCount, double start, double step, int srcCount, int& written)
  {
    std::vector<Int64> positions;
    written = 0;
    if (!(start >= 0 && start < 0x1p31 && step >= 0 && step < 0x1p31) || srcCount <= 0)
      return positions;
    Int64 s = Int64(start * 0x1p32), d = Int64(step * 0x1p32), limit = Int64(double(srcCount) * 0x1p32);
    if (d == 0)
      limit -= 1; // a constant position must stay below srcCount
    for (int k = 0; k < dstCount; ++k)
    {
      Int64 v = s + k * d;
      positions.push_back(v);
      if (v + d > limit)
        return positions;
      written = k + 1;
    }
    return positions;
  }

  /// One Catmull-Rom output at a fixed-point position, in the evaluation order of a lane step or of a single
  /// output, rounded separately (Default) or fused (AVX2, AVX512).
  float ReferenceCubic(float const* base, Int64 position, bool lane, bool fused)
  {
    auto phi = static_cast<std::uint32_t>(position & 0xFFFFFFFF);
    auto i = static_cast<std::int32_t>(position >> 32);
    float ym1 = base[i], y0 = base[i + 1], y1 = base[i + 2], y2 = base[i + 3];
    auto ma = [fused](float a, float b, float c) { return MKernelTest::MulAdd(a, b, c, fused); };
    float c3 = ma(y0 - y1, 3.0f, y2 - ym1);
    float twoY1PlusYm1 = fused ? std::fma(y1, 2.0f, ym1) : (y1 + ym1) + y1;
    float fiveY0PlusY2 = ma(y0, 5.0f, y2);
    float t, inner;
    if (lane)
    {
      float f = float(std::int32_t(phi & 0x7FFFFFFF));
      if (phi & 0x80000000u)
        f = f + 0x1p31f;
      t = f * 0x1p-32f;
      float c2 = ma(fiveY0PlusY2, -0.5f, twoY1PlusYm1);
      inner = ma(f * 0x1p-33f, c3, c2);
    }
    else
    {
      t = float(phi) * 0x1p-32f;
      inner = fused ? std::fma(std::fma(t, c3, -fiveY0PlusY2), 0.5f, twoY1PlusYm1)
                    : twoY1PlusYm1 + (t * c3 - fiveY0PlusY2) * 0.5f;
    }
    float mid = ma(t, inner, (y1 - ym1) * 0.5f);
    return ma(t, mid, y0);
  }

  /// The whole stretch: lane steps cover the interpolated outputs rounded down to a multiple of 4 in every build
  /// (blocks of 4, or of 8 and at most one of 4), single outputs the rest, then zeros.
  std::vector<float> ReferenceStretch(int dstCount, float const* src, int srcCount, double start, double step,
                                      bool fused)
  {
    std::vector<float> out(std::max(dstCount, 0), 0.0f);
    int written = 0;
    std::vector<Int64> positions = ReferencePositions(dstCount, start, step, srcCount, written);
    for (int k = 0; k < written; ++k)
      out[k] = ReferenceCubic(src - 1, positions[k], k < (written & ~3), fused);
    return out;
  }

  /// The Catmull-Rom cubic at the exact fixed-point position, in long double.
  long double ExactCubic(float const* src, Int64 position)
  {
    Int64 i = position >> 32;
    long double t = (long double)(position & 0xFFFFFFFF) / 4294967296.0L;
    long double ym1 = src[i - 1], y0 = src[i], y1 = src[i + 1], y2 = src[i + 2];
    return y0 + t * ((y1 - ym1) / 2 +
                     t * ((2 * ym1 - 5 * y0 + 4 * y1 - y2) / 2 + t * ((-ym1 + 3 * y0 - 3 * y1 + y2) / 2)));
  }

  /// A source readable exactly from src[-1] to src[srcCount + 1]: any read beyond is a sanitizer error.
  struct Source
  {
    std::unique_ptr<float[]> storage;
    float* src;

    explicit Source(int srcCount) : storage(new float[srcCount + 3]), src(storage.get() + 1)
    {
      for (int i = -1; i <= srcCount + 1; ++i)
        src[i] = float(std::sin(0.37 * i) * 0.8 + 0.15 * std::cos(2.9 * i));
    }
  };

  using StretchFn = void (*)(float*, int, float const*, int, double, double);

  std::vector<float> Stretch(StretchFn f, int dstCount, float const* src, int srcCount, double start, double step)
  {
    // One guard element after the outputs, which must stay untouched.
    std::vector<float> out(std::max(dstCount, 0) + 1, -7.0f);
    f(out.data(), dstCount, src, srcCount, start, step);
    EXPECT_EQ(out.back(), -7.0f);
    out.pop_back();
    return out;
  }
}

TEST(MArrayCopyIncreasingMaxCnt, StoresUntilTheNextValueWouldPassTheLimit)
{
  Int64 const max = std::numeric_limits<Int64>::max();
  struct Row
  {
    int count;
    Int64 start, step, limit;
    std::vector<Int64> stored;
    int written;
  };
  Row const rows[] = {
    {0, 0, 1, 3, {}, 0},
    {-5, 0, 1, 3, {}, -5},
    {10, 0, 1, 3, {0, 1, 2, 3}, 3},
    {10, 5, 1, 3, {5}, 0},          // already above: element 0 stored, not counted
    {3, 0, 1, 100, {0, 1, 2}, 3},   // all stored and counted
    {4, 0, 0, 0, {0, 0, 0, 0}, 4},  // a constant at the limit
    {4, -7, -1, 0, {-7, -8, -9, -10}, 4},
    // A successor beyond the 64-bit range counts as beyond the limit, not as a wrapped small value.
    {4, max - 1, 5, max, {max - 1}, 0},
    {4, max - 10, 5, max, {max - 10, max - 5, max}, 2},
  };
  auto builds = MKERNEL_TEST_BUILDS(MArray_CopyIncreasingMaxCntInt64_Int64);
  for (int b = 0; b <= 3; ++b)
  {
    if (b < 3 && !MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (Row const& r : rows)
    {
      std::vector<Int64> table(12, 77);
      int written = 12345;
      if (b < 3)
        builds[b].function(table.data(), r.count, r.start, r.step, r.limit, written);
      else
        MArray_CopyIncreasingMaxCntInt64_Int64Ptr(table.data(), r.count, r.start, r.step, r.limit, written);
      EXPECT_EQ(written, r.written) << r.count << ' ' << r.start << ' ' << r.step << ' ' << r.limit;
      std::vector<Int64> expected = r.stored;
      expected.resize(12, 77);
      EXPECT_EQ(table, expected);
    }
  }
}

// Every build bit for bit against the reference, and within float rounding of the exact cubic, at contiguous
// (1.0, 2.0), half (0.5), gathered (1.37, 0.999, 3.7) and slow (0.25) steps, over counts that cross the 4/8 steps and
// the 1024-position chunks.
TEST(MArrayStretch, EveryBuildMatchesTheReferenceAndTheExactCubic)
{
  int const srcCount = 2500;
  Source source(srcCount);
  auto builds = MKERNEL_TEST_BUILDS(MArrayStretch_CubicFast);
  for (auto const& build : builds)
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    bool fused = build.minimumLevel >= 8;
    SCOPED_TRACE(build.name);
    for (double step : {1.0, 0.5, 1.37, 0.25, 2.0, 0.999, 3.7})
      for (double start : {0.0, 0.3, 17.75, 2400.5})
        for (int dstCount : {0, 1, 7, 8, 9, 12, 13, 1023, 1024, 1025, 3000})
        {
          std::vector<float> got = Stretch(build.function, dstCount, source.src, srcCount, start, step);
          std::vector<float> expected = ReferenceStretch(dstCount, source.src, srcCount, start, step, fused);
          ASSERT_TRUE(MKernelTest::SameBits(got, expected)) << "step " << step << " start " << start << " count "
                                                            << dstCount;
          int written = 0;
          auto positions = ReferencePositions(dstCount, start, step, srcCount, written);
          for (int k = 0; k < written; ++k)
            ASSERT_NEAR(got[k], double(ExactCubic(source.src, positions[k])), 4e-6) << k;
        }
  }
}

TEST(MArrayStretch, Avx512EqualsAvx2AndThePointerEqualsTheSelectedBuild)
{
  int const srcCount = 900;
  Source source(srcCount);
  auto builds = MKERNEL_TEST_BUILDS(MArrayStretch_CubicFast);
  int level = MSystemInformationBase::GetInstructionSet();
  auto selected = builds[level > 8 ? 2 : level == 8 ? 1 : 0].function;
  for (double step : {1.0, 0.5, 1.37})
    for (int dstCount : {5, 1025, 2000})
    {
      auto viaPointer = Stretch([](float* d, int n, float const* s, int c, double a, double b) {
        MArrayStretch_CubicFastPtr(d, n, s, c, a, b);
      }, dstCount, source.src, srcCount, 3.25, step);
      EXPECT_TRUE(MKernelTest::SameBits(viaPointer, Stretch(selected, dstCount, source.src, srcCount, 3.25, step)));
      if (MKernelTest::Required(8))
      {
        EXPECT_TRUE(MKernelTest::SameBits(Stretch(builds[1].function, dstCount, source.src, srcCount, 3.25, step),
                                          Stretch(builds[2].function, dstCount, source.src, srcCount, 3.25, step)));
      }
    }
}

TEST(MArrayStretch, UnitStepCopiesTheSourceExactlyThenZeros)
{
  for (int srcCount : {1, 3, 8, 13, 1030})
  {
    Source source(srcCount);
    for (auto const& build : MKERNEL_TEST_BUILDS(MArrayStretch_CubicFast))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      int dstCount = srcCount + 40;
      std::vector<float> got = Stretch(build.function, dstCount, source.src, srcCount, 0.0, 1.0);
      std::vector<float> expected(source.src, source.src + srcCount);
      expected.resize(dstCount, 0.0f);
      EXPECT_TRUE(MKernelTest::SameBits(got, expected)) << build.name << ' ' << srcCount;
    }
  }
}

// Halfway between two samples the cubic is (-y[-1] + 9·y0 + 9·y1 - y2)/16; small integers keep it exact.
TEST(MArrayStretch, HalfStepGivesTheMidpointFormula)
{
  int const srcCount = 40;
  std::vector<float> storage(srcCount + 3);
  for (int i = 0; i < srcCount + 3; ++i)
    storage[i] = float((i * 7) % 11 - 5);
  float const* src = storage.data() + 1;
  for (auto const& build : MKERNEL_TEST_BUILDS(MArrayStretch_CubicFast))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    std::vector<float> got = Stretch(build.function, 2 * srcCount + 10, src, srcCount, 0.0, 0.5);
    for (int k = 0; k + 1 < 2 * srcCount - 1; ++k)
    {
      int i = k / 2;
      float expected = k % 2 == 0 ? src[i] : (-src[i - 1] + 9 * src[i] + 9 * src[i + 1] - src[i + 2]) / 16;
      ASSERT_EQ(got[k], expected) << build.name << " output " << k;
    }
  }
}

// Arguments that would read before the source, convert out of the 64-bit range or stand still at its end give
// silence instead; counts of 0 or less write nothing.
TEST(MArrayStretch, UnusableArgumentsGiveZerosAndNothingIsReadOutOfBounds)
{
  int const srcCount = 20;
  Source source(srcCount);
  double const inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Row
  {
    int srcCount;
    double start, step;
  };
  Row const silent[] = {
    {srcCount, -0.5, 1.0}, {srcCount, 0.0, -1.0}, {srcCount, nan, 1.0}, {srcCount, 0.0, nan},
    {srcCount, inf, 1.0},  {srcCount, 0.0, inf},  {srcCount, 0x1p31, 0.5}, {srcCount, 1.0, 0x1p31},
    {srcCount, 0x1p40, 1.0}, {0, 0.0, 1.0},       {-3, 0.0, 1.0},          {srcCount, 20.0, 0.0},
    {srcCount, 19.5, 1.0}, {srcCount, 0x1p31 - 1, 0x1p31 - 1},
  };
  for (auto const& build : MKERNEL_TEST_BUILDS(MArrayStretch_CubicFast))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    for (Row const& r : silent)
      for (int dstCount : {1, 9, 1100})
        EXPECT_EQ(Stretch(build.function, dstCount, source.src, r.srcCount, r.start, r.step),
                  std::vector<float>(dstCount, 0.0f))
          << r.srcCount << ' ' << r.start << ' ' << r.step << ' ' << dstCount;
    for (int dstCount : {0, -1, -1000})
    {
      float guard = -7.0f;
      build.function(&guard, dstCount, source.src, srcCount, 0.0, 1.0);
      EXPECT_EQ(guard, -7.0f);
    }
    // A standing position just inside the end repeats its value; a first step past the end gives silence at once.
    std::vector<float> still = Stretch(build.function, 12, source.src, srcCount, 19.0, 0.0);
    EXPECT_EQ(still, std::vector<float>(12, source.src[19]));
    std::vector<float> leap = Stretch(build.function, 4, source.src, srcCount, 0.0, 25.0);
    EXPECT_EQ(leap, std::vector<float>(4, 0.0f));
  }
}
