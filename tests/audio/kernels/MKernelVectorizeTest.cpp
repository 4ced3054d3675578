// The block templates every family shares: block order by build and greatest width, what each lane reads, and that
// nothing past the count is touched.
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

// Declares the three builds of one probe under a shared stem. The parameter list is passed with
// its own parentheses, so its commas do not split the macro's arguments and it can be pasted
// straight after each name. The invocations below take no semicolon, since the last declaration
// already ends in one.
#define MVECTORIZE_PROBE(stem, params)                                                                                \
  void stem##_Default params;                                                                                          \
  void stem##_AVX2 params;                                                                                             \
  void stem##_AVX512 params;
MVECTORIZE_PROBE(MVectorizeProbe1to1_Greatest16, (float* out, float const* in, int count))
MVECTORIZE_PROBE(MVectorizeProbe1to1_Greatest4, (float* out, float const* in, int count))
MVECTORIZE_PROBE(MVectorizeProbe2to1_Greatest16, (float* out, float const* in1, float const* in2, int count))
MVECTORIZE_PROBE(MVectorizeProbe2Sto1_Greatest16,
                 (float* out, float const* in1, float const* in2, int offset, int shift, int count))
MVECTORIZE_PROBE(MVectorizeProbe2Sto1_Greatest4,
                 (float* out, float const* in1, float const* in2, int offset, int shift, int count))
MVECTORIZE_PROBE(MVectorizeProbe2Sto1Step,
                 (float* out, float const* in1, float const* in2, int offset, int shift, int& done, int count))
MVECTORIZE_PROBE(MVectorizeProbe1to1Double_Greatest16, (double* out, double const* in, int count))
MVECTORIZE_PROBE(MVectorizeProbeTruncToInt32, (float const* f, double const* d, std::int32_t* out))
#undef MVECTORIZE_PROBE

namespace
{
  /// Block widths the templates must use, element by element: Default blocks of 4; 8-wide builds blocks of 8 while 8
  /// remain, then at most one block of 4 (only 4-lane blocks when the greatest width is 4); then single elements.
  std::vector<int> ExpectedWidths(int count, bool wide, int greatestWidth)
  {
    // One entry per element, holding the width of the block that wrote it, so the result has
    // `count` entries and can be indexed like the output. For 15 elements in an 8-wide build with
    // greatest width 16 it is eight 8s, four 4s and three 1s; in the Default build it is twelve 4s
    // and three 1s.
    std::vector<int> widths;
    int i = 0;
    // A greatest width of 16 still gives blocks of 8 here, for the AVX512 build as well, because
    // the expectation depends on `wide` and not on which of the two wide builds runs.
    if (wide && greatestWidth >= 8)
      for (; count - i >= 8; i += 8)
        widths.insert(widths.end(), 8, 8);
    // After the loop of 8 fewer than 8 elements remain, so this runs at most once there; without
    // that loop it takes all the blocks.
    for (; count - i >= 4; i += 4)
      widths.insert(widths.end(), 4, 4);
    for (; i < count; ++i)
      widths.push_back(1);
    return widths;
  }

  // One template under test with its three builds behind a common signature, so that a single test
  // body can drive one-input and two-input probes alike.
  struct Probe
  {
    char const* name;
    int greatestWidth;
    bool twoInputs;
    // The order is Default, AVX2, AVX512, and the tests rely on it: index 0 expects blocks of 4
    // and any other index the 8-wide order. The one-input entries drop the second pointer, so it
    // may be null for them.
    std::array<std::function<void(float*, float const*, float const*, int)>, 3> builds;
  };

  std::vector<Probe> Probes()
  {
    return {
      {"1to1 greatest width 16", 16, false,
       {[](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest16_Default(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest16_AVX2(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest16_AVX512(o, a, n); }}},
      {"1to1 greatest width 4", 4, false,
       {[](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest4_Default(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest4_AVX2(o, a, n); },
        [](float* o, float const* a, float const*, int n) { MVectorizeProbe1to1_Greatest4_AVX512(o, a, n); }}},
      {"2to1 greatest width 16", 16, true,
       {[](float* o, float const* a, float const* b, int n) { MVectorizeProbe2to1_Greatest16_Default(o, a, b, n); },
        [](float* o, float const* a, float const* b, int n) { MVectorizeProbe2to1_Greatest16_AVX2(o, a, b, n); },
        [](float* o, float const* a, float const* b, int n) { MVectorizeProbe2to1_Greatest16_AVX512(o, a, b, n); }}},
    };
  }
}

// The probes write old·4096 + read·16 + width, so one number shows which old value, which input
// element and which block width a lane used. With count 12 in an 8-wide build, element 9 of the
// one-input probe of greatest width 16 has old value 0, input 9 and width 4, giving 0 + 144 + 4 =
// 148.
TEST(MKernelVectorize, BlocksFollowTheBuildsOrderAndEachLaneReadsItsOwnElements)
{
  for (Probe const& probe : Probes())
    for (int build = 0; build < 3; ++build)
    {
      if (!MKernelTest::Required(build == 0 ? 0 : 8))
        continue;
      for (int count : MKernelTest::BlockCounts())
      {
        SCOPED_TRACE(std::string(probe.name) + ", build " + std::to_string(build) + ", count " + std::to_string(count));
        // One element more than the count, filled like the rest, so that a write just past the
        // block shows up as a changed value.
        std::vector<float> in1(count + 1), in2(count + 1), out(count + 1);
        for (int i = 0; i <= count; ++i)
        {
          // The periods 61, 7 and 3 share no factor, so a lane that reads a neighbour's element
          // gets a different number.
          in1[i] = float(i % 61);
          in2[i] = float(i % 7);
          out[i] = float(i % 3);
        }
        // The old output enters the result, so it has to be copied before the probe overwrites it.
        std::vector<float> before = out;
        probe.builds[build](out.data(), in1.data(), in2.data(), count);
        std::vector<int> widths = ExpectedWidths(count, build != 0, probe.greatestWidth);
        for (int i = 0; i < count; ++i)
        {
          // The first input stays below 64, so the factor 64 keeps the two inputs apart. The
          // greatest sum is 2·4096 + (60 + 6·64)·16 + 8 = 15304, a whole number that a float holds
          // exactly, which is why plain equality works.
          float read = probe.twoInputs ? in1[i] + in2[i] * 64.0f : in1[i];
          EXPECT_EQ(out[i], before[i] * 4096.0f + read * 16.0f + float(widths[i])) << "element " << i;
        }
        EXPECT_EQ(out[count], before[count]) << "the element after the block was written";
      }
    }
}

TEST(MKernelVectorize, OutputMayBeTheInput)
{
  for (int build = 0; build < 3; ++build)
  {
    if (!MKernelTest::Required(build == 0 ? 0 : 8))
      continue;
    for (int count : MKernelTest::BlockCounts())
    {
      // The probe also reads its old output, so `separate` must begin with the input's values;
      // otherwise the two runs would differ even when aliasing does no harm.
      std::vector<float> separate(count), inPlace(count), in(count);
      for (int i = 0; i < count; ++i)
        separate[i] = inPlace[i] = in[i] = float(i % 29);
      // Entry 0 is a one-input probe, so the null second input is not passed on. The temporary
      // vector of probes lives until the end of the statement, which covers the call.
      Probes()[0].builds[build](separate.data(), in.data(), nullptr, count);
      Probes()[0].builds[build](inPlace.data(), inPlace.data(), nullptr, count);
      EXPECT_TRUE(MKernelTest::SameBits(inPlace, separate)) << "build " << build << ", count " << count;
    }
  }
}

namespace
{
  using Sampled = void (*)(float*, float const*, float const*, int, int, int);
  // All sampled probes share one signature, so plain function pointers do here. The build order is
  // the same as in `Probe`.
  struct SampledProbe
  {
    char const* name;
    int greatestWidth;
    std::array<Sampled, 3> builds;
  };

  std::vector<SampledProbe> SampledProbes()
  {
    return {{"2Sto1 greatest width 16", 16,
             {&MVectorizeProbe2Sto1_Greatest16_Default, &MVectorizeProbe2Sto1_Greatest16_AVX2,
              &MVectorizeProbe2Sto1_Greatest16_AVX512}},
            {"2Sto1 greatest width 4", 4,
             {&MVectorizeProbe2Sto1_Greatest4_Default, &MVectorizeProbe2Sto1_Greatest4_AVX2,
              &MVectorizeProbe2Sto1_Greatest4_AVX512}}};
  }

  /// What the sampling probe writes at i: the old value, the first input and the sampled second input, the width.
  float SampledExpectation(float before, float in1, float sampled, int width)
  {
    // Old value 2, first input 5, sampled value 3 and width 8 give 8192 + (5 + 192)·16 + 8 =
    // 11352.
    return before * 4096.0f + (in1 + sampled * 64.0f) * 16.0f + float(width);
  }

  // Inputs and output for one sampled run. Two objects built with the same arguments hold the same
  // values, which lets a test compare two ways of running the same data.
  struct SampledArrays
  {
    std::vector<float> in1, in2, out;
    // The sampled input is sized for shift 0, where the highest index read is offset + count − 1;
    // greater shifts read less of it. The extra element keeps each array non-empty at count 0.
    SampledArrays(int count, int offset)
        : in1(static_cast<std::size_t>(count) + 1), in2(static_cast<std::size_t>(offset + count) + 1),
          out(static_cast<std::size_t>(count) + 1)
    {
      for (std::size_t i = 0; i < in1.size(); ++i)
      {
        in1[i] = float(i % 61);
        out[i] = float(i % 3);
      }
      for (std::size_t j = 0; j < in2.size(); ++j)
        in2[j] = float(j % 7);
    }
  };

  /// The reference index of the sampled input: a signed 32-bit sum shifted arithmetically.
  std::size_t SampledAt(int offset, int i, int shift)
  {
    // Offset 256, i = 5 and shift 2 give 261 >> 2 = 65. With shift 30 or 31 a sum below 2^30 gives
    // index 0, so the whole run reads the first value.
    return static_cast<std::size_t>(std::int64_t(offset + i) >> shift);
  }
}

TEST(MKernelVectorize, SampledSecondInputRepeatsEachValueForTwoToTheShiftSamples)
{
  for (SampledProbe const& probe : SampledProbes())
    for (int build = 0; build < 3; ++build)
    {
      // A build that cannot run fails this test, whereas the two tests above pass over it.
      ASSERT_TRUE(MKernelTest::Required(build == 0 ? 0 : 8)) << "every build runs on the test machines";
      for (int shift : {0, 1, 2, 30, 31})
        for (int offset : {0, 256})
          for (int count : MKernelTest::BlockCounts())
          {
            SCOPED_TRACE(std::string(probe.name) + ", build " + std::to_string(build) + ", shift " +
                         std::to_string(shift) + ", offset " + std::to_string(offset) + ", count " +
                         std::to_string(count));
            SampledArrays a(count, offset);
            std::vector<float> const before = a.out;
            probe.builds[build](a.out.data(), a.in1.data(), a.in2.data(), offset, shift, count);
            std::vector<int> const widths = ExpectedWidths(count, build != 0, probe.greatestWidth);
            // The assertion leaves the test at the first wrong element, so one bad lane does not
            // repeat its message for the whole block.
            for (int i = 0; i < count; ++i)
              ASSERT_EQ(a.out[i], SampledExpectation(before[i], a.in1[i], a.in2[SampledAt(offset, i, shift)], widths[i]))
                << "element " << i;
            EXPECT_EQ(a.out[count], before[count]) << "the element after the block was written";
          }
    }
}

TEST(MKernelVectorize, SampledRunsInTwoPiecesEqualOneRun)
{
  // 256 + 44 samples: the second piece passes its first index as the offset and continues the sampled index.
  for (int build = 0; build < 3; ++build)
    for (int shift : {0, 1, 2, 30, 31})
    {
      SCOPED_TRACE("build " + std::to_string(build) + ", shift " + std::to_string(shift));
      // The pointer is copied out of the temporary table, so it stays usable after this statement.
      Sampled const run = SampledProbes()[0].builds[build];
      // Both start with equal contents, the old outputs included, because those enter the result.
      SampledArrays whole(300, 0), pieces(300, 0);
      run(whole.out.data(), whole.in1.data(), whole.in2.data(), 0, shift, 300);
      run(pieces.out.data(), pieces.in1.data(), pieces.in2.data(), 0, shift, 256);
      // The output and first input move on by 256, but the sampled input keeps its start, since
      // the offset already enters its index: at shift 2, i = 3 reads (256 + 3) >> 2 = 64, as
      // element 259 of the whole run does. The split must be a multiple of 8, or the block widths,
      // which are part of the output, would differ between the two runs.
      run(pieces.out.data() + 256, pieces.in1.data() + 256, pieces.in2.data(), 256, shift, 44);
      EXPECT_TRUE(MKernelTest::SameBits(whole.out, pieces.out));
    }
}

TEST(MKernelVectorize, SampledStepRunsItsWidthAndHandsTheRestToTheCaller)
{
  for (int build = 0; build < 3; ++build)
  {
    std::vector<int> counts;
    // Up to 17 elements covers two blocks of 8 with one element left, and each shorter remainder.
    for (int n = 0; n <= 17; ++n)
      counts.push_back(n);
    counts.push_back(300);
    for (int count : counts)
      for (int start : {0, 3})
      {
        SCOPED_TRACE("build " + std::to_string(build) + ", count " + std::to_string(count) + ", done " +
                     std::to_string(start));
        SampledArrays a(count, 0);
        std::vector<float> const before = a.out;
        // `done` goes in as the first index to process and comes back as the first one not
        // processed. It must not start beyond the count, so start 3 with count 2 becomes 2 and
        // nothing is left to do.
        int done = std::min(start, count);
        int const first = done;
        auto step = build == 0 ? &MVectorizeProbe2Sto1Step_Default
                    : build == 1 ? &MVectorizeProbe2Sto1Step_AVX2 : &MVectorizeProbe2Sto1Step_AVX512;
        step(a.out.data(), a.in1.data(), a.in2.data(), 0, 1, done, count);
        // Blocks of the build's widths from the starting point; at most 3 samples are left for the caller.
        std::vector<int> const widths = ExpectedWidths(count - first, build != 0, 16);
        // Single elements come last in the widths, so counting the entries above 1 gives the
        // length of the blocked part. In an 8-wide build with count 17 and start 3, the 14
        // remaining elements split into 8, 4 and two singles, so `done` should be 3 + 12 = 15.
        int const blocked = first + static_cast<int>(std::count_if(widths.begin(), widths.end(), [](int w) { return w > 1; }));
        EXPECT_EQ(done, blocked);
        EXPECT_LT(count - done, 4);
        for (int i = 0; i < count + 1; ++i)
        {
          // Widths count from the starting point while the inputs are read at absolute indices,
          // hence `i - first` for the width alone. Elements before the start, those left to the
          // caller and the extra one must keep their old values.
          if (i >= first && i < done)
            EXPECT_EQ(a.out[i], SampledExpectation(before[i], a.in1[i], a.in2[SampledAt(0, i, 1)], widths[i - first]))
              << "element " << i;
          else
            EXPECT_EQ(a.out[i], before[i]) << "element " << i << " outside the blocks was written";
        }
      }
  }
}

TEST(MKernelVectorize, DoubleElementsRunTheDoubleBlockOrder)
{
  // Default: blocks of 2, then at most one element. 8-wide: blocks of 4, at most one block of 2, at most one element.
  using Run = void (*)(double*, double const*, int);
  Run const builds[] = {&MVectorizeProbe1to1Double_Greatest16_Default, &MVectorizeProbe1to1Double_Greatest16_AVX2,
                        &MVectorizeProbe1to1Double_Greatest16_AVX512};
  for (int build = 0; build < 3; ++build)
    for (int count = 0; count <= 9; ++count)
    {
      SCOPED_TRACE("build " + std::to_string(build) + ", count " + std::to_string(count));
      std::vector<double> in(count + 1), out(count + 1);
      for (int i = 0; i <= count; ++i)
      {
        // The halves and quarters vanish in the products with 16 and 4096, so the sums are exact:
        // in an 8-wide build with count 7, element 1 gives 0.75·4096 + 1.5·16 + 4 = 3100.
        in[i] = double(i % 61) + 0.5;
        out[i] = double(i % 3) - 0.25;
      }
      std::vector<double> const before = out;
      builds[build](out.data(), in.data(), count);
      std::vector<int> widths;
      int i = 0;
      // Double blocks have half the lanes of the float ones: count 7 gives widths 4, 2 and 1 in an
      // 8-wide build, and three blocks of 2 and one single in the Default build.
      if (build != 0)
        for (; count - i >= 4; i += 4)
          widths.insert(widths.end(), 4, 4);
      for (; count - i >= 2; i += 2)
        widths.insert(widths.end(), 2, 2);
      for (; i < count; ++i)
        widths.push_back(1);
      for (int k = 0; k < count; ++k)
        EXPECT_EQ(out[k], before[k] * 4096.0 + in[k] * 16.0 + double(widths[k])) << "element " << k;
      EXPECT_EQ(out[count], before[count]) << "the element after the block was written";
      // In place gives the same.
      std::vector<double> inPlace = in;
      // Starts as a copy of the input for the same reason as in the float test: the old output is
      // part of the result.
      std::vector<double> separate = in;
      builds[build](separate.data(), in.data(), count);
      builds[build](inPlace.data(), inPlace.data(), count);
      EXPECT_TRUE(MKernelTest::SameBits(inPlace, separate));
    }
}

TEST(MKernelVectorize, TruncToInt32GivesTheIndefiniteValueOutsideTheRange)
{
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr std::int32_t indefinite = std::numeric_limits<std::int32_t>::min();
  // NaN, ±∞, ±2^31 (2^31 is just out of range, -2^31 just in), -0.5 toward zero, and in-range values.
  float const f[8] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 2147483648.0f, -2147483648.0f, -0.5f,
                      2147483520.0f, -7.75f};
  double const d[8] = {std::numeric_limits<double>::quiet_NaN(), double(inf), -double(inf), 2147483648.0,
                       -2147483648.0, -0.5, 2147483647.75, -2147483648.75};
  // −2^31 converts to the same number as the indefinite value, so that entry cannot tell the two
  // apart. 2147483520 is the greatest float below 2^31, and −7.75 must drop its fraction towards
  // zero rather than round to −8.
  std::int32_t const fExpected[8] = {indefinite, indefinite, indefinite, indefinite, indefinite, 0, 2147483520, -7};
  std::int32_t const dExpected[8] = {indefinite, indefinite, indefinite, indefinite, indefinite, 0, 2147483647,
                                     indefinite};
  using Run = void (*)(float const*, double const*, std::int32_t*);
  Run const builds[] = {&MVectorizeProbeTruncToInt32_Default, &MVectorizeProbeTruncToInt32_AVX2,
                        &MVectorizeProbeTruncToInt32_AVX512};
  for (int build = 0; build < 3; ++build)
  {
    // Six forms of eight results each: the first three are checked against the float inputs, the
    // last three against the double ones.
    std::int32_t out[48];
    builds[build](f, d, out);
    for (int form = 0; form < 6; ++form)
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[form * 8 + i], form < 3 ? fExpected[i] : dExpected[i])
          << "build " << build << ", form " << form << ", value " << i;
  }
}
