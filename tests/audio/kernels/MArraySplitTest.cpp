/*
 * Checks the kernels that split interleaved floats into two arrays and those that gather each
 * factor-th float, copying or adding, against plain scalar loops that define the right answer.
 * Most tests run the builds accepted by the Required check and compare them bit for bit with the
 * loop run on equal data. Guarded buffers end or start at inaccessible memory, so a stray access
 * faults, while the overlap tests put source and outputs in one vector and compare all of it. One
 * test asks an outside Python process instead and is skipped when no interpreter is configured.
 */
#include "audio/kernels/MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using MKernelTest::GuardedFloats;

namespace
{
  // The values depend on n and seed alone, so a failing case repeats with the same data. An n of 0
  // gives an empty vector, which the zero-count cases rely on.
  std::vector<float> RandomFloats(std::size_t n, unsigned seed)
  {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 10.0f);
    std::vector<float> v(n);
    for (float& x : v)
      x = dist(rng);
    return v;
  }

  // The plain loops the kernels must match, also for overlapping arrays.
  void SplitReference(float* even, float* odd, float const* src, int count)
  {
    // The division drops an odd last element: count 5 gives two pairs, reading src[0] to src[3].
    // It truncates toward zero, so -1 gives 0 and other negative counts also end the loop at once.
    for (int i = 0; i < count / 2; ++i)
    {
      // This store comes before the load for odd, and the order is part of the expected result.
      // With even one element after src, even[0] overwrites src[1], so odd[0] receives src[0].
      even[i] = src[2 * i];
      odd[i] = src[2 * i + 1];
    }
  }

  void UnpadReference(float* dst, float const* src, int count, int factor, bool add)
  {
    for (int i = 0; i < count; ++i)
    {
      // The index is widened before the multiplication, so a large i times factor cannot overflow
      // int. The source is read before dst[i] is written, which fixes the result when the two are
      // the same element.
      float v = src[static_cast<std::ptrdiff_t>(i) * factor];
      dst[i] = add ? dst[i] + v : v;
    }
  }

  // The last element read is at factor * (count - 1), so count 3 and factor 4 need 9 floats, not
  // 12. A size of count * factor would leave slack in which an overread goes unnoticed. Counts
  // below one return early because a negative value cast to size_t would become huge.
  std::size_t UnpadSourceSize(int count, int factor)
  {
    return count <= 0 ? 0 : static_cast<std::size_t>(factor) * static_cast<std::size_t>(count - 1) + 1;
  }
}

TEST(MArraySplit, OddCountIgnoresTheLastElementAndCountsBelowTwoWriteNothing)
{
  // The source ends at an inaccessible page, so a read of src[5] would fault.
  GuardedFloats src(std::vector<float>{1, 2, 3, 4, 5});
  // Each output has one slot more than the two pairs need, and its -1 shows whether a third pair
  // was stored.
  std::vector<float> even(3, -1.0f), odd(3, -1.0f);
  MArray_Split_FloatPtr(even.data(), odd.data(), src.get(), 5);
  EXPECT_EQ(even, (std::vector<float>{1, 3, -1}));
  EXPECT_EQ(odd, (std::vector<float>{2, 4, -1}));
  // For odd negative counts, halving by division and by shifting differ (-7 gives -3 or -4), and
  // neither may lead to a store.
  for (int count : {1, 0, -1, -2, -7})
  {
    std::vector<float> e(2, -1.0f), o(2, -1.0f);
    MArray_Split_FloatPtr(e.data(), o.data(), src.get(), count);
    EXPECT_EQ(e, (std::vector<float>(2, -1.0f))) << count;
    EXPECT_EQ(o, (std::vector<float>(2, -1.0f))) << count;
  }
}

TEST(MArraySplit, EveryBuildMatchesThePlainLoopAroundItsThresholds)
{
  std::vector<int> counts = MKernelTest::BlockCounts();
  counts.insert(counts.end(), {39, 41, 47, 48, 49, 50, 71, 72, 73, 95, 96, 97, 98, 99});
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_Split_Float))
  {
    // Running instructions the processor lacks would end the whole test program, so the level is
    // checked before the build is called.
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    for (int count : counts)
    {
      std::vector<float> input = RandomFloats(static_cast<std::size_t>(count), static_cast<unsigned>(count));
      GuardedFloats src(input);
      std::size_t pairs = static_cast<std::size_t>(count / 2);
      // The outputs hold exactly count / 2 floats, so a vector store reaching past the last pair
      // hits the guard instead of spare memory.
      GuardedFloats even(pairs), odd(pairs);
      build.function(even.get(), odd.get(), src.get(), count);
      std::vector<float> expectedEven(pairs), expectedOdd(pairs);
      SplitReference(expectedEven.data(), expectedOdd.data(), input.data(), count);
      EXPECT_TRUE(MKernelTest::SameBits(even.values(), expectedEven)) << "count " << count;
      EXPECT_TRUE(MKernelTest::SameBits(odd.values(), expectedOdd)) << "count " << count;
      EXPECT_TRUE(MKernelTest::SameBits(src.values(), input));
    }
  }
}

TEST(MArraySplit, OverlappingOutputsAndSourceGiveThePlainLoopsResult)
{
  // Offsets of dstEven, dstOdd and src within one buffer, for 2·m source elements.
  struct Layout
  {
    char const* name;
    int even, odd, src;
  };
  for (int m : {3, 20, 24, 40, 57})
  {
    // The furthest layout is the last one, where odd starts at 4·m and ends at 5·m, the size of
    // the buffer below. A layout reaching further needs a larger buffer.
    Layout const layouts[] = {
      {"even over src, odd after it", 0, 2 * m, 0},
      {"in place into halves", 0, m, 0},
      {"odd over src", 2 * m, 0, 0},
      {"even one after src", 1, 3 * m, 0},
      {"even just before src", 0, 3 * m, m - 1},
      {"even and odd the same array", 2 * m, 2 * m, 0},
      {"odd one after even", 2 * m, 2 * m + 1, 0},
      {"outputs share one element", 2 * m, 3 * m - 1, 0},
      {"src ends where even starts", 2 * m - 1, 4 * m, 0},
    };
    for (auto const& layout : layouts)
      for (auto const& build : MKERNEL_TEST_BUILDS(MArray_Split_Float))
      {
        if (!MKernelTest::Required(build.minimumLevel))
          continue;
        SCOPED_TRACE(std::string(build.name) + ", " + layout.name + ", m " + std::to_string(m));
        std::vector<float> actual = RandomFloats(static_cast<std::size_t>(5 * m), 7u);
        std::vector<float> expected = actual;
        // With overlap the loop's result is not a true split. In place into halves with m = 3,
        // a0..a5 becomes a0 a2 a1 a1 a1 a5, because odd[0] overwrites src[3] before it is read.
        // The builds must reproduce exactly this.
        SplitReference(expected.data() + layout.even, expected.data() + layout.odd, expected.data() + layout.src,
                       2 * m);
        build.function(actual.data() + layout.even, actual.data() + layout.odd, actual.data() + layout.src, 2 * m);
        EXPECT_TRUE(MKernelTest::SameBits(actual, expected));
      }
  }
}

TEST(MArrayUnpad, EdgeCasesThroughThePointer)
{
  // Factor 4, count 3: src holds exactly 9 elements before an inaccessible page.
  GuardedFloats src(std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17, 18});
  std::vector<float> dst(4, -1.0f);
  MArray_Unpad_FloatPtr(dst.data(), src.get(), 3, 4);
  EXPECT_EQ(dst, (std::vector<float>{10, 14, 18, -1}));
  // Factor 3 has no loop of its own.
  MArray_Unpad_FloatPtr(dst.data(), src.get(), 3, 3);
  EXPECT_EQ(dst, (std::vector<float>{10, 13, 16, -1}));
  // Factor 1 copies; the accumulating form adds element by element.
  MArray_Unpad_FloatPtr(dst.data(), src.get() + 5, 4, 1);
  EXPECT_EQ(dst, (std::vector<float>{15, 16, 17, 18}));
  // The sums start from what the copy above left in dst, so 15 + 15 gives 30; these calls depend
  // on their order.
  MArray_UnpadAdd_FloatPtr(dst.data(), src.get() + 5, 4, 1);
  EXPECT_EQ(dst, (std::vector<float>{30, 32, 34, 36}));
  for (int count : {0, -1, -100})
  {
    MArray_Unpad_FloatPtr(dst.data(), src.get(), count, 2);
    MArray_UnpadAdd_FloatPtr(dst.data(), src.get(), count, 1);
  }
  EXPECT_EQ(dst, (std::vector<float>{30, 32, 34, 36}));
}

TEST(MArrayUnpad, EveryFactorAndBuildMatchesThePlainStridedLoop)
{
  std::vector<int> counts;
  for (int c = 0; c <= 20; ++c)
    counts.push_back(c);
  counts.insert(counts.end(), {24, 25, 31, 32, 33, 34, 63, 64, 65, 256, 257});
  auto check = [&](auto const& builds, bool add) {
    for (auto const& build : builds)
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      for (int factor : {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 100, 128, 256})
        for (int count : counts)
        {
          SCOPED_TRACE(std::string(build.name) + (add ? " add" : " copy") + ", factor " + std::to_string(factor) +
                       ", count " + std::to_string(count));
          // Exactly the elements the kernel may read, against inaccessible pages on both sides of the output
          // and after the source.
          std::vector<float> input = RandomFloats(UnpadSourceSize(count, factor), 3u);
          GuardedFloats src(input);
          // The output starts with random values, not zeros: the adding form needs something to
          // add to, and the copying form must replace all of it.
          std::vector<float> before = RandomFloats(static_cast<std::size_t>(count), 5u);
          // A guard lies on one side of a buffer only, so each build runs twice, once with the
          // page after the output and once with it before.
          GuardedFloats dst(before), dstFront(before, GuardedFloats::Guard::BeforeStart);
          std::vector<float> expected = before;
          UnpadReference(expected.data(), input.data(), count, factor, add);
          build.function(dst.get(), src.get(), count, factor);
          build.function(dstFront.get(), src.get(), count, factor);
          // Bitwise: in the accumulating form a second addition of the same source element would show.
          EXPECT_TRUE(MKernelTest::SameBits(dst.values(), expected));
          EXPECT_TRUE(MKernelTest::SameBits(dstFront.values(), expected));
        }
    }
  };
  // The flag must fit the kernel family, since it decides whether the reference adds or
  // overwrites.
  check(MKERNEL_TEST_BUILDS(MArray_Unpad_Float), false);
  check(MKERNEL_TEST_BUILDS(MArray_UnpadAdd_Float), true);
}

TEST(MArrayUnpad, StridedReadsMatchNumpySlicing)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  int const count = 37;
  for (int factor : {1, 2, 3, 4, 6, 8, 16, 64, 100, 128, 256})
  {
    SCOPED_TRACE(factor);
    std::vector<float> src = RandomFloats(static_cast<std::size_t>(count * factor), static_cast<unsigned>(factor));
    MPythonOracle oracle("tests/audio/kernels/array_oracle.py");
    oracle.Argument("unpad").Argument(std::to_string(factor)).Argument(std::to_string(count));
    ASSERT_TRUE(oracle.FileArgument(MOracleFormat::RawBytes(src)).Run()) << oracle.Error();
    // The answer arrives as doubles. A float widened to double narrows back unchanged, so the
    // comparisons below can be exact.
    std::vector<double> expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(count));
    // Starting the sums at 0.5 tells adding from overwriting, which a start of zero would not.
    std::vector<float> copied(count), added(count, 0.5f);
    MArray_Unpad_FloatPtr(copied.data(), src.data(), count, factor);
    MArray_UnpadAdd_FloatPtr(added.data(), src.data(), count, factor);
    for (int i = 0; i < count; ++i)
    {
      EXPECT_EQ(copied[i], static_cast<float>(expected[i])) << i;
      EXPECT_EQ(added[i], 0.5f + static_cast<float>(expected[i])) << i;
    }
  }
}

TEST(MArrayUnpad, OverlappingOutputGivesThePlainLoopsResult)
{
  // Offsets of dst and src within one buffer; the oversampler never overlaps them, but the result stays defined.
  for (int factor : {2, 3, 4, 8, 16})
    for (int count : {5, 9, 13, 16, 40})
    {
      // The number of source floats from the first to the last one read: factor 4 and count 5 give
      // 17.
      int span = factor * (count - 1) + 1;
      struct Layout
      {
        char const* name;
        int dst, src;
      } const layouts[] = {
        {"in place", 0, 0},
        {"dst one after src", 1, 0},
        {"dst on the last element read", span - 1, 0},
        {"dst ends on the first element read", 0, count - 1},
        {"dst one before src", count, count + 1},
      };
      for (auto const& layout : layouts)
        for (bool add : {false, true})
        {
          auto builds = add ? MKERNEL_TEST_BUILDS(MArray_UnpadAdd_Float) : MKERNEL_TEST_BUILDS(MArray_Unpad_Float);
          for (auto const& build : builds)
          {
            if (!MKernelTest::Required(build.minimumLevel))
              continue;
            SCOPED_TRACE(std::string(build.name) + (add ? " add, " : " copy, ") + layout.name + ", factor " +
                         std::to_string(factor) + ", count " + std::to_string(count));
            std::vector<float> actual = RandomFloats(static_cast<std::size_t>(span + 2 * count + 2), 11u);
            std::vector<float> expected = actual;
            // With dst on the last element read, the first store changes what the last step loads.
            // Copying with factor 2 and count 5, dst[0] lands on src[8], so dst[4] ends up equal
            // to src[0].
            UnpadReference(expected.data() + layout.dst, expected.data() + layout.src, count, factor, add);
            build.function(actual.data() + layout.dst, actual.data() + layout.src, count, factor);
            EXPECT_TRUE(MKernelTest::SameBits(actual, expected));
          }
        }
    }
}

TEST(MArrayUnpad, FactorOneCopyOfOverlappingArraysBehavesAsThroughATemporary)
{
  // The copying form hands factor 1 to the platform copy, which moves overlapping data intact.
  std::vector<float> v{1, 2, 3, 4, 5, 6};
  // A forward element loop would spread the first value and give 1 1 1 1 1 6. Factor 1 therefore
  // differs from the reference loop under overlap, and the overlap test above starts at factor 2.
  MArray_Unpad_FloatPtr(v.data() + 1, v.data(), 4, 1);
  EXPECT_EQ(v, (std::vector<float>{1, 1, 2, 3, 4, 6}));
}

TEST(MArrayUnpad, FactorBelowOneWritesAndReadsNothing)
{
  // A negative factor would read before src: the source starts right after an inaccessible page.
  GuardedFloats src(std::vector<float>{1, 2, 3, 4}, GuardedFloats::Guard::BeforeStart);
  for (int factor : {0, -1, -4})
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_UnpadAdd_Float))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      SCOPED_TRACE(std::string(build.name) + ", factor " + std::to_string(factor));
      std::vector<float> dst(4, 7.0f);
      // The loop runs over the adding builds, so the copying build of the same level is looked up
      // by name. Any name other than the first two falls through to AVX512.
      auto copyForm = build.name == std::string("Default")  ? &MArray_Unpad_Float_Default
                      : build.name == std::string("AVX2") ? &MArray_Unpad_Float_AVX2
                                                            : &MArray_Unpad_Float_AVX512;
      // Debug builds assert on the caller's mistake; optimised builds return without touching anything.
      EXPECT_DEBUG_DEATH(copyForm(dst.data(), src.get(), 4, factor), "factor below 1");
      EXPECT_DEBUG_DEATH(build.function(dst.data(), src.get(), 4, factor), "factor below 1");
      // In debug builds the calls above run in a child process, so dst here is untouched in any
      // case. In optimised builds they run in this process, and this check shows that they stored
      // nothing.
      EXPECT_EQ(dst, (std::vector<float>(4, 7.0f)));
    }
}
