// Biquads across four lines: against a line-by-line double model of the same sections, independence of how a row
// is split into calls, sections left out, and the output limit. Run once per kernel build.
#include "audio/kernels/MFilterTestSupport.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
  // The longest call covers 1024 samples, so the sample just after it, at r * 1030 + 1024, still
  // lies inside its own row and can serve as a marker.
  constexpr int Stride = 1030; // rows apart by more than a call's count, as in the reverb's staging

  MFilter Shelf(MFilterType::Enum type, double gain, double frequency)
  {
    MFilter f;
    f.Initialize(type, gain, frequency, 48000.0, 0.7);
    return f;
  }

  /// One row through up to two sections sample by sample in double, rounded to float between them.
  std::vector<float> Model(std::vector<float> x, MFilter const* a, MFilter const* b)
  {
    // A null section is passed over, just as the kernels are expected to do, so one model serves
    // chains of one and of two sections.
    for (MFilter const* f : {a, b})
    {
      if (!f)
        continue;
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (float& v : x)
      {
        double const in = v;
        // The feedback terms are added, so A1 and A2 must already carry the sign that the usual
        // difference equation would subtract.
        double y = f->A1 * y1 + (f->A2 * y2 + ((f->B2 * x2 + f->B1 * x1) + f->B0 * in));
        // The test for not-a-number comes first because clamp would hand it back unchanged. The
        // limited value also becomes y1, so the feedback stays bounded along with the output.
        y = std::isnan(y) ? 0.0 : std::clamp(y, -100000.0, 100000.0);
        x2 = x1, x1 = in, y2 = y1, y1 = y;
        // Only the value handed to the next section is rounded to float; the section's own history
        // keeps the double.
        v = float(y);
      }
    }
    return x;
  }

  // Each row gets its own frequency through r + 1, so rows swapped or mixed by a kernel give wrong
  // samples. Every 97th sample has the amplitude 3.0 instead of 0.5, which adds sudden peaks. A
  // count above Stride would spill into the next row, and in row 3 past the vector.
  std::vector<float> Rows(int count)
  {
    std::vector<float> rows(std::size_t(4 * Stride), 7.0f); // 7 marks what lies beyond `count`
    for (int r = 0; r < 4; ++r)
      for (int n = 0; n < count; ++n)
        rows[std::size_t(r * Stride + n)] = float(std::sin(0.37 * n * (r + 1)) * (n % 97 == 0 ? 3.0 : 0.5));
    return rows;
  }

  using Lanes4 = void (*)(MFilter const*, MFilterState*, MFilter const*, MFilterState*, float*, int, int);

  /// The builds this processor runs (the wide ones need AVX2 and FMA).
  std::vector<Lanes4> Builds()
  {
    // The default build needs no condition, so the tests that use this list run at least one
    // kernel on any processor.
    std::vector<Lanes4> builds = {&MFilterLanes4ProcessSamples_Default};
    if (MKernelTest::Required(8))
    {
      builds.push_back(&MFilterLanes4ProcessSamples_AVX2);
      builds.push_back(&MFilterLanes4ProcessSamples_AVX512);
    }
    return builds;
  }

  using Pairs = void (*)(MFilter const*, MFilterState*, MFilter const*, MFilterState*, float const* const*, float*,
                         int, int);

  /// Each build's two-row form beside its four-row form.
  std::vector<std::pair<Pairs, Lanes4>> PairBuilds()
  {
    // Two-row and four-row forms are matched within one build because their results are compared
    // bit for bit, and builds that fuse a multiply and an add round differently from those that do
    // not.
    std::vector<std::pair<Pairs, Lanes4>> builds = {
        {&MFilterLanes2x2ProcessSamples_Default, &MFilterLanes4ProcessSamples_Default}};
    if (MKernelTest::Required(8))
    {
      builds.push_back({&MFilterLanes2x2ProcessSamples_AVX2, &MFilterLanes4ProcessSamples_AVX2});
      builds.push_back({&MFilterLanes2x2ProcessSamples_AVX512, &MFilterLanes4ProcessSamples_AVX512});
    }
    return builds;
  }

  std::vector<float> Row(std::vector<float> const& rows, int r, int count)
  {
    return {rows.begin() + r * Stride, rows.begin() + r * Stride + count};
  }
} // namespace

// Two demands of different strictness: splitting a row must not change a single sample, while the
// model, which may round differently from a kernel, has to be met within 1e-5 only.
TEST(MFilterLanes, FollowTheLineByLineModelAndIgnoreHowRowsAreSplit)
{
  MFilter const low = Shelf(MFilterType::LowShelf, -6, 250), high = Shelf(MFilterType::HighShelf, -9, 6000);
  struct Case
  {
    MFilter const* first;
    MFilter const* second;
  };
  int const count = 1024;
  for (Lanes4 run : Builds())
    for (Case c : {Case{&low, &high}, Case{&low, nullptr}, Case{nullptr, &high}})
    {
      std::vector<float> const input = Rows(count);
      std::vector<float> whole = input, split = input;
      // The s states belong to the whole run and the t states to the split one. Both start at
      // zero, so any difference comes from the splitting alone.
      MFilterState s1[4] = {}, s2[4] = {}, t1[4] = {}, t2[4] = {};
      run(c.first, s1, c.second, s2, whole.data(), Stride, count);
      int done = 0;
      // These pieces add up to 279 samples, which leaves 745 for the last call. Moving the pointer
      // by `done` moves all four rows at once, since the kernel finds the others by Stride.
      for (int piece : {1, 3, 4, 7, 64, 200})
      {
        run(c.first, t1, c.second, t2, split.data() + done, Stride, piece);
        done += piece;
      }
      run(c.first, t1, c.second, t2, split.data() + done, Stride, count - done);
      // This compares the full buffers, so the markers behind each row are checked for the split
      // run too.
      EXPECT_EQ(whole, split);
      for (int r = 0; r < 4; ++r)
      {
        std::vector<float> const expected = Model(Row(input, r, count), c.first, c.second);
        std::vector<float> const got = Row(whole, r, count);
        for (int n = 0; n < count; ++n)
          ASSERT_NEAR(got[std::size_t(n)], expected[std::size_t(n)], 1e-5f) << r << " " << n;
        EXPECT_EQ(whole[std::size_t(r * Stride + count)], 7.0f); // nothing written beyond the count
      }
      // A section left out keeps its states untouched.
      if (!c.second)
      {
        EXPECT_EQ(s2[0].Y1, 0.0);
      }
    }
}

TEST(MFilterLanes, WithoutSectionsOrSamplesNothingChanges)
{
  std::vector<float> const input = Rows(100);
  std::vector<float> rows = input;
  MFilter const low = Shelf(MFilterType::LowShelf, -6, 250);
  for (Lanes4 run : Builds())
  {
    MFilterState s[4] = {};
    // First 100 samples without a section, then a section without samples: either one alone has to
    // be enough for the rows to stay as they are.
    run(nullptr, s, nullptr, s, rows.data(), Stride, 100);
    run(&low, s, nullptr, nullptr, rows.data(), Stride, 0);
    EXPECT_EQ(rows, input);
    EXPECT_EQ(s[0].X1, 0.0);
  }
}

TEST(MFilterLanes, OutputsAreLimitedAndNotANumberGivesZero)
{
  MFilter const unstable = MFilterTest::Unstable();
  for (Lanes4 run : Builds())
  {
    std::vector<float> rows(std::size_t(4 * Stride), 0.0f);
    // One impulse per row is enough, as an unstable section keeps growing from its own feedback
    // until the limit stops it.
    for (int r = 0; r < 4; ++r)
      rows[std::size_t(r * Stride)] = 1.0f;
    // Row 3 alone gets the bad sample, so rows 0 to 2 can still be expected at the limit.
    rows[std::size_t(3 * Stride + 5)] = std::numeric_limits<float>::quiet_NaN();
    MFilterState s[4] = {};
    run(&unstable, s, nullptr, nullptr, rows.data(), Stride, 200);
    // The sign at sample 199 does not matter, only that the magnitude sits exactly on the limit.
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(std::fabs(rows[std::size_t(r * Stride + 199)]), 100000.0f) << r;
    EXPECT_EQ(rows[std::size_t(3 * Stride + 5)], 0.0f);
    // The bad input stays in the input history for two more samples, so 6 and 7 would be spoiled
    // as well, and through the feedback all that follow, if outputs were not replaced by zero.
    for (int n = 0; n < 200; ++n)
      ASSERT_FALSE(std::isnan(rows[std::size_t(3 * Stride + n)])) << n;
  }
}

TEST(MFilterLanes, TwoRowsWithBothSectionsInOneRegisterGiveTheFourRowBits)
{
  // The band-pass of a two-channel detector: a low-pass, then a high-pass; an unstable section drives the limit.
  MFilter low, high;
  low.Initialize(MFilterType::LowPass, 0, 8000, 48000.0, 0.7071067811865476);
  high.Initialize(MFilterType::HighPass, 0, 100, 48000.0, 0.7071067811865476);
  MFilter const unstable = MFilterTest::Unstable();
  struct Case
  {
    MFilter const* first;
    MFilter const* second;
  };
  for (auto [pairs, four] : PairBuilds())
    for (Case c : {Case{&low, &high}, Case{&high, &low}, Case{&unstable, &low}, Case{&low, &unstable}})
      // Calls shorter than the second section's sixteen samples behind, around it and twice it, and long ones.
      for (std::vector<int> calls : std::vector<std::vector<int>>{{1, 2, 3, 1, 9},
                                                                  {4, 4, 5},
                                                                  {7, 8, 9, 64},
                                                                  {10, 6, 12, 15, 16, 17},
                                                                  {31, 32, 33, 14},
                                                                  {257},
                                                                  {1024},
                                                                  {3, 300, 1, 600, 5}})
      {
        int total = 0;
        // The total sets how much of each row is filled and checked; for {4, 4, 5} it is 13.
        for (int n : calls)
          total += n;
        std::vector<float> input = Rows(total);
        // The smallest total is 13, so sample 11 of row 1 is filtered in every list of calls.
        input[std::size_t(Stride + 11)] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> expected = input, got = input;
        // The same rows filtered from inputs elsewhere: row 0's input apart, row 1's its own row.
        std::vector<float> const apart = input;
        // Row 0 starts as markers only: a kernel that read it from here instead of from `apart`
        // would give wrong samples.
        std::vector<float> read(input.size(), 7.0f);
        std::copy(input.begin() + Stride, input.begin() + 2 * Stride, read.begin() + Stride);
        // The e states belong to the four-row form, g to the pairs in place and h to the pairs
        // with separate inputs. Only the first two e states of each section have a counterpart.
        MFilterState e1[4] = {}, e2[4] = {}, g1[2] = {}, g2[2] = {}, h1[2] = {}, h2[2] = {};
        int done = 0;
        for (int n : calls)
        {
          // All three runs use the same call lengths, so the comparison does not depend on how
          // calls are split.
          four(c.first, e1, c.second, e2, expected.data() + done, Stride, n);
          pairs(c.first, g1, c.second, g2, nullptr, got.data() + done, Stride, n);
          // The input pointers have to advance with `done` like the output. The second one is the
          // very address that row 1 is written to.
          float const* const inputs[2] = {apart.data() + done, read.data() + Stride + done};
          pairs(c.first, h1, c.second, h2, inputs, read.data() + done, Stride, n);
          done += n;
        }
        for (int r = 0; r < 2; ++r)
        {
          std::vector<float> const want = Row(expected, r, total), have = Row(got, r, total);
          ASSERT_TRUE(MKernelTest::SameBits(have, want)) << "row " << r << ", " << total << " samples";
          ASSERT_TRUE(MKernelTest::SameBits(Row(read, r, total), want)) << "read, row " << r << ", " << total;
          EXPECT_EQ(got[std::size_t(r * Stride + total)], 7.0f);
          EXPECT_EQ(read[std::size_t(r * Stride + total)], 7.0f);
          for (MFilterState const* pair : {&e1[r], &e2[r]})
          {
            // Here `low` means the first section of the chain, whichever filter that is, and not
            // the low-pass.
            bool const low = pair == &e1[r];
            MFilterState const& theirs = low ? g1[r] : g2[r];
            MFilterState const& fromInputs = low ? h1[r] : h2[r];
            // The states must agree in their bytes as well, or a later call could drift apart
            // although this one's samples matched.
            EXPECT_EQ(std::memcmp(pair, &theirs, sizeof theirs), 0) << "row " << r;
            EXPECT_EQ(std::memcmp(pair, &fromInputs, sizeof fromInputs), 0) << "read, row " << r;
          }
        }
        // Rows 2 and 3 are not touched, nor an input apart.
        EXPECT_TRUE(MKernelTest::SameBits(Row(got, 2, total), Row(input, 2, total)));
        EXPECT_TRUE(MKernelTest::SameBits(Row(got, 3, total), Row(input, 3, total)));
        EXPECT_TRUE(MKernelTest::SameBits(apart, input));
      }
}

TEST(MFilterLanes, TwoRowsWithoutASectionOrSamplesChangeNothing)
{
  std::vector<float> const input = Rows(100);
  MFilter low;
  low.Initialize(MFilterType::LowPass, 0, 8000, 48000.0, 0.7071067811865476);
  for (auto [pairs, four] : PairBuilds())
  {
    (void)four;
    std::vector<float> rows = input;
    MFilterState s[2] = {}, t[2] = {};
    // The two-row form works only with both sections present. With one missing it leaves rows and
    // states alone, where the four-row form would run the section that is there.
    pairs(&low, s, nullptr, t, nullptr, rows.data(), Stride, 100);
    pairs(nullptr, s, &low, t, nullptr, rows.data(), Stride, 100);
    pairs(&low, s, &low, t, nullptr, rows.data(), Stride, 0);
    EXPECT_TRUE(MKernelTest::SameBits(rows, input));
    EXPECT_EQ(s[0].X1, 0.0);
    EXPECT_EQ(t[0].X1, 0.0);
  }
}
