// Biquad, first-order and fourth-order section kernels: every build bit for bit against its scalar reference,
// the block conditions, the limit, the refresh of derived data and the section's spin word.
#include "audio/kernels/MFilterReference.h"
#include "audio/kernels/MFilterTestSupport.h"
#include "audio/kernels/MKernelTestRequirements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

using namespace MFilterReference;
using MFilterTest::Buffer;

namespace
{
  // Kernels are called through names ending in Ptr after UseBuild has chosen a build, so a choice
  // made in one test would otherwise reach the next. Resetting in TearDown rather than at the end
  // of a test body matters, because googletest runs it also after a failed ASSERT or a skip.
  class MFilterKernels : public testing::Test
  {
  protected:
    void TearDown() override { MKernelTesting::ResetAllPointers(); }
  };

  /// memcmp that accepts empty ranges (whose pointers may be null).
  bool SameBytes(void const* a, void const* b, std::size_t bytes)
  {
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
  }

  // Compares the object bytes, so it is stricter than == on the members: +0.0 and -0.0 differ,
  // while two NaNs with the same bits are equal.
  bool SameState(MFilterState const& a, MFilterState const& b)
  {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }

  // Extends the shared block counts with longer runs. 511, 512 and 513 leave 3, 0 and 1 samples
  // over after blocks of four, while 300 and 600 divide evenly.
  std::vector<int> Counts()
  {
    auto counts = MKernelTest::BlockCounts();
    for (int c : {300, 511, 512, 513, 600})
      counts.push_back(c);
    return counts;
  }

  // Gives 0 for an empty vector. A NaN element is passed over, since std::max keeps its first
  // argument when the comparison with NaN is false.
  double MaxAbs(std::vector<double> const& v)
  {
    double m = 0;
    for (double x : v)
      m = std::max(m, std::fabs(x));
    return m;
  }
} // namespace

TEST_F(MFilterKernels, SingleSectionKernelsMatchTheirReferenceInEveryBuild)
{
  auto sections = MFilterTest::Sections();
  // The unstable section keeps running into the output limit, so the limited samples and the
  // feedback from them are compared bit for bit too.
  sections.push_back(MFilterTest::Unstable());
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    // Build 0 is held to the scalar form of the reference and the other builds share the wide
    // form. The two forms round differently, so passing the wrong flag would fail the bit
    // comparisons.
    bool const wide = build != 0;
    for (std::size_t s = 0; s < sections.size(); ++s)
      for (int count : Counts())
        for (int offset : {0, 1})
          for (bool inPlace : {false, true})
          {
            SCOPED_TRACE(testing::Message() << BuildName(build) << " section " << s << " count " << count << " offset "
                                            << offset << (inPlace ? " in place" : ""));
            MFilter filter = sections[s];
            // Kept const because four runs start from it: reference and kernel in double, then
            // reference and kernel in float. The seed mixes count and section, so the histories
            // vary between cases.
            MFilterState const start = MFilterTest::RandomState(unsigned(count + 7 * s));
            auto const x = MFilterTest::Doubles(std::size_t(count), unsigned(count * 3 + s));

            MFilterState expectedState = start;
            // The reference advances expectedState as it goes, so one call yields both the
            // expected samples and the expected history afterwards.
            auto const expected = Biquad(filter, expectedState, x, wide, false);
            // The buffers are filled with -7.0 and only count elements are then overwritten, so
            // the element at index count stays as a guard against writing past the end.
            Buffer<double> in(count, offset, -7.0), out(count, offset, -7.0);
            std::copy(x.begin(), x.end(), in.Data());
            // In place, source and destination are the same memory, so a kernel that reads an
            // input after storing over it would differ from the reference, which works from the
            // untouched x.
            double* dst = inPlace ? in.Data() : out.Data();
            MFilterState state = start;
            MFilterProcessSamplesDoublePtr(filter, state, in.Data(), dst, count);
            EXPECT_TRUE(SameBytes(dst, expected.data(), sizeof(double) * std::size_t(count)));
            EXPECT_EQ(dst[count], -7.0);
            EXPECT_TRUE(SameState(state, expectedState));

            // Rounding to float and widening again is done before the reference runs, because
            // widening is exact: the reference then sees the very values that the float kernel
            // reads.
            std::vector<float> xf(x.begin(), x.end());
            std::vector<double> xd(xf.begin(), xf.end());
            MFilterState expectedFloatState = start;
            auto const expectedFloat = Biquad(filter, expectedFloatState, xd, wide, true);
            Buffer<float> inF(count, offset, -7.0f), outF(count, offset, -7.0f);
            std::copy(xf.begin(), xf.end(), inF.Data());
            float* dstF = inPlace ? inF.Data() : outF.Data();
            // The double pass has moved the state on, so it is set back before the float pass,
            // whose reference also begins at start.
            state = start;
            MFilterProcessSamplesFloatPtr(filter, state, inF.Data(), dstF, count);
            // The expected values are rounded to float only here, after the whole recursion has
            // run in double. Rounding inside the recursion would feed different values back and
            // change later samples.
            for (int i = 0; i < count; ++i)
              ASSERT_EQ(dstF[i], float(expectedFloat[std::size_t(i)])) << "sample " << i;
            EXPECT_EQ(dstF[count], -7.0f);
            EXPECT_TRUE(SameState(state, expectedFloatState)); // the state keeps the outputs in double
          }
  }
}

TEST_F(MFilterKernels, TwoChannelFloatPassEqualsTwoSingleChannelCallsInEveryBuild)
{
  auto sections = MFilterTest::Sections();
  sections.push_back(MFilterTest::Unstable());
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (std::size_t s = 0; s < sections.size(); ++s)
      for (int count : Counts())
        for (bool inPlace : {false, true})
        {
          SCOPED_TRACE(testing::Message() << BuildName(build) << " section " << s << " count " << count
                                          << (inPlace ? " in place" : ""));
          // The two channels get different histories, so a kernel that mixed up the states or used
          // one of them twice could not pass.
          MFilterState const start[2] = {MFilterTest::RandomState(unsigned(count + s)),
                                         MFilterTest::RandomState(unsigned(count + s + 99))};
          std::vector<float> x[2];
          for (int c = 0; c < 2; ++c)
          {
            // Seed and third argument both differ between the channels, so the input data cannot
            // be exchanged unnoticed either.
            auto const d = MFilterTest::Doubles(std::size_t(count), unsigned(count * 5 + s + 17 * c), c ? 3e4 : 1.0);
            x[c].assign(d.begin(), d.end());
          }
          // Ten samples are the least for which both positions fit well apart: with count 10 the
          // NaN is at index 5 and the infinity at index 7.
          if (count > 9)
          {
            x[1][5] = std::numeric_limits<float>::quiet_NaN(); // held at 0 by the limit, as in the one-channel call
            // Two finite samples follow the infinity, so it is still x[n-2] for the last output,
            // yet the two newest inputs at the end of the call are finite.
            x[0][count - 3] = std::numeric_limits<float>::infinity();
          }
          MFilter single = sections[s];
          std::vector<float> expected[2];
          MFilterState expectedState[2] = {start[0], start[1]};
          for (int c = 0; c < 2; ++c)
          {
            // One element more than count holds the guard value. The comparison below covers count
            // + 1 elements, so it checks the samples and the guard at once.
            expected[c].assign(std::size_t(count) + 1, -7.0f);
            MFilterProcessSamplesFloatPtr(single, expectedState[c], x[c].data(), expected[c].data(), count);
          }
          MFilter both = sections[s];
          std::vector<float> in[2] = {x[0], x[1]};
          std::vector<float> out[2] = {std::vector<float>(std::size_t(count) + 1, -7.0f),
                                       std::vector<float>(std::size_t(count) + 1, -7.0f)};
          // The inputs get the same guard as the outputs, because in place they are the
          // destination and are compared over count + 1 elements as well.
          in[0].push_back(-7.0f);
          in[1].push_back(-7.0f);
          float* dst[2] = {inPlace ? in[0].data() : out[0].data(), inPlace ? in[1].data() : out[1].data()};
          MFilterState state[2] = {start[0], start[1]};
          MFilterProcessSamplesFloat2Ptr(both, state[0], state[1], in[0].data(), in[1].data(), dst[0], dst[1], count);
          for (int c = 0; c < 2; ++c)
          {
            EXPECT_TRUE(SameBytes(dst[c], expected[c].data(), sizeof(float) * (std::size_t(count) + 1))) << "channel "
                                                                                                         << c;
            // The shared pass must leave each channel's history with the same bits as its own
            // single call, or the next block would start differently.
            EXPECT_TRUE(SameState(state[c], expectedState[c])) << "channel " << c;
          }
        }
  }
}

TEST_F(MFilterKernels, Avx512BuildEqualsAvx2Build)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  for (int count : Counts())
  {
    std::vector<std::vector<double>> results;
    for (int build : {1, 2})
    {
      UseBuild(build);
      MFilter filter = MFilterTest::Sections()[0];
      MFilterState state = MFilterTest::RandomState(5);
      auto x = MFilterTest::Doubles(std::size_t(count), 11);
      // The float input is copied from x before the next call, which filters x in place. In the
      // other order the float pass would read outputs of the double pass.
      std::vector<float> xf(x.begin(), x.end()), yf(xf.size());
      MFilterProcessSamplesDoublePtr(filter, state, x.data(), x.data(), count);
      // The state is not reset between the two passes, so a difference left by the double pass
      // would also carry into the float results.
      MFilterProcessSamplesFloatPtr(filter, state, xf.data(), yf.data(), count);
      x.insert(x.end(), yf.begin(), yf.end());
      // Double outputs, widened float outputs and the final state are joined in one vector, so a
      // single bit comparison covers them. For count 8 that is 8 + 8 + 4 = 20 values.
      x.insert(x.end(), {state.Y1, state.X1, state.Y2, state.X2});
      results.push_back(x);
    }
    EXPECT_TRUE(MKernelTest::SameBits(results[0], results[1])) << "count " << count;
  }
}

TEST_F(MFilterKernels, SplitBlocksCarryTheStateAcrossCalls)
{
  struct Split
  {
    // The parts must add up to total, since they are used to step through arrays of exactly that
    // length.
    int total;
    std::vector<int> parts;
  };
  // Splitting changes which samples are made by block steps. In the wide builds 10 samples in one
  // call are 8 by blocks and 2 by single steps, while calls of 4 and 6 are both too short for
  // blocks and use single steps throughout.
  Split const splits[] = {{10, {4, 6}}, {10, {1, 9}}, {300, {7, 256, 37}}, {600, {300, 300}}, {21, {8, 8, 5}}};
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (auto const& split : splits)
    {
      SCOPED_TRACE(testing::Message() << BuildName(build) << " total " << split.total);
      MFilter whole = MFilterTest::Sections()[1], pieces = whole;
      MFilterState wholeState = MFilterTest::RandomState(3), pieceState = wholeState;
      auto const x = MFilterTest::Doubles(std::size_t(split.total), 17);
      std::vector<double> one(x.size()), parts(x.size());
      MFilterProcessSamplesDoublePtr(whole, wholeState, x.data(), one.data(), split.total);
      int at = 0;
      for (int n : split.parts)
      {
        MFilterProcessSamplesDoublePtr(pieces, pieceState, x.data() + at, parts.data() + at, n);
        at += n;
      }
      // Because the split changes the rounding, equality of bits cannot be asked for. The
      // tolerance is taken from the largest output, so a sample near a zero crossing is not judged
      // by its own tiny size.
      double const scale = MaxAbs(one);
      for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(parts[i], one[i], 1e-13 * scale) << "sample " << i;
    }
  }
}

TEST_F(MFilterKernels, NewCoefficientsReachTheBlockPathOfTheNextCall)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    SCOPED_TRACE(BuildName(build));
    // One filter object serves the three calls below, so its derived arrays are already filled
    // from older coefficients when Initialize sets new ones. Arrays left over from the low-pass
    // would show in the high-pass output.
    MFilter filter;
    filter.Initialize(MFilterType::LowPass, 0.0, 500.0, 48000.0, 0.7);
    MFilterState state;
    auto const x = MFilterTest::Doubles(64, 23);
    std::vector<double> y(64);
    MFilterProcessSamplesDoublePtr(filter, state, x.data(), y.data(), 64);
    // Only the wide builds are expected to clear the mark, as they are the ones that read the
    // arrays.
    if (build != 0)
    {
      EXPECT_FALSE(filter.Changed);
    }

    filter.Initialize(MFilterType::HighPass, 0.0, 5000.0, 48000.0, 2.0);
    // Taken after the first call, so the new coefficients meet the history left by the old ones:
    // changing the filter does not clear the state.
    MFilterState expectedState = state;
    auto const expected = Biquad(filter, expectedState, x, build != 0, false);
    MFilterProcessSamplesDoublePtr(filter, state, x.data(), y.data(), 64);
    EXPECT_TRUE(MKernelTest::SameBits(y, expected));

    // The float kernel refreshes once per call, the same way.
    filter.Initialize(MFilterType::Peak, 12.0, 300.0, 48000.0, 0.5);
    std::vector<float> xf(x.begin(), x.end()), yf(64);
    std::vector<double> xd(xf.begin(), xf.end());
    // expectedState was advanced by the reference for the high-pass block and equals state only if
    // that call kept its history right, so this comparison depends on the earlier one.
    auto const expectedFloat = Biquad(filter, expectedState, xd, build != 0, true);
    MFilterProcessSamplesFloatPtr(filter, state, xf.data(), yf.data(), 64);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(yf[std::size_t(i)], float(expectedFloat[std::size_t(i)]));
  }
}

TEST_F(MFilterKernels, FilterMovedAsRawBytesRefillsItsArrays)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  UseBuild(1);
  // Raw storage lets the test place the objects itself and copy one as bytes. The second buffer
  // has 8 spare bytes, so that the copy can begin 8 bytes in.
  alignas(MFilter) unsigned char first[sizeof(MFilter)], second[sizeof(MFilter) + 8];
  auto* original = new (first) MFilter();
  original->Initialize(MFilterType::Peak, -6.0, 2000.0, 48000.0, 1.5);
  MFilterState state;
  std::vector<double> x = MFilterTest::Doubles(32, 29), y(32);
  MFilterProcessSamplesDoublePtr(*original, state, x.data(), y.data(), 32);
  // The mark must be clear before the move. Otherwise the refill could be due to the mark, and the
  // test would not show that a moved filter is noticed by itself.
  ASSERT_FALSE(original->Changed);

  // Moved 8 bytes off its old alignment, as a list moves its items: the old storage is poisoned.
  auto* moved = reinterpret_cast<MFilter*>(second + 8);
  std::memcpy(static_cast<void*>(moved), first, sizeof(MFilter));
  // The copied Arrays pointer still points into this storage. Bytes of 0x7F read as doubles are
  // about 1e306, so a kernel that followed the old pointer would give plainly wrong samples.
  std::memset(first, 0x7F, sizeof first);
  MFilterState expectedState = state;
  // The reference takes its coefficients from the moved filter, as the original has just been
  // overwritten.
  auto const expected = Biquad(*moved, expectedState, x, true, false);
  MFilterProcessSamplesDoublePtr(*moved, state, x.data(), y.data(), 32);
  EXPECT_TRUE(MKernelTest::SameBits(y, expected));
  // The pointer must now lie inside the moved object's own storage, with room for its 24 doubles.
  EXPECT_GE(moved->Arrays, moved->ArrayStorage);
  EXPECT_LE(moved->Arrays + 24, moved->ArrayStorage + 28);
  // Only the moved object is destroyed. The bytes of the original were overwritten and no longer
  // form an object whose destructor could run.
  moved->~MFilter();
}

TEST_F(MFilterKernels, PathsByCountInTheWideBuilds)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  UseBuild(1);
  // Which samples a single step produced shows in the rounding: the single step and the block step of one filter
  // differ in the last bits on most samples, so each count's result is compared with both.
  MFilter const f = MFilterTest::Sections()[5];
  // blockSamples is how many of the count samples come from block steps; the rest are single
  // steps. Blocks start at 8 samples, so 7 has none, and 303 splits into 300 and 3.
  struct Case
  {
    int count, blockSamples;
  };
  for (Case c : {Case{7, 0}, Case{8, 8}, Case{9, 8}, Case{300, 300}, Case{303, 300}})
  {
    SCOPED_TRACE(c.count);
    MFilter filter = f;
    MFilterState state;
    auto const x = MFilterTest::Doubles(std::size_t(c.count), 31);
    std::vector<double> y(x.size());
    MFilterProcessSamplesDoublePtr(filter, state, x.data(), y.data(), c.count);
    // Reference: blocks over the first blockSamples, then single steps.
    MFilterState s;
    std::vector<double> head(x.begin(), x.begin() + c.blockSamples);
    // With no block samples the reference must not touch the history, so expected starts empty and
    // s stays as constructed.
    auto expected = c.blockSamples > 0 ? Block4(f, s, head, true) : std::vector<double>{};
    // The single steps go on from the state that the blocks left in s, just as the kernel passes
    // from one path to the other within a call.
    History h = History::Of(s);
    for (int n = c.blockSamples; n < c.count; ++n)
    {
      expected.push_back(Single(f, h, x[std::size_t(n)], true, false));
      // The push comes after the output is computed, because Single needs the inputs and outputs
      // before n. Pushing first would make x[n] its own predecessor.
      h.Push(x[std::size_t(n)], expected.back());
    }
    EXPECT_TRUE(MKernelTest::SameBits(y, expected));
  }
}

TEST_F(MFilterKernels, Block4RunsFromTheHistorySlotsBeforeItsSource)
{
  // The counts are multiples of four, since this kernel works in whole blocks and has no single
  // steps for a remainder. Zero is a valid count.
  for (int build : RunnableBuilds())
    for (int count : {0, 4, 8, 12, 256, 260})
    {
      SCOPED_TRACE(testing::Message() << BuildName(build) << " count " << count);
      UseBuild(build);
      MFilter filter = MFilterTest::Sections()[2];
      MFilterState const start = MFilterTest::RandomState(41);
      auto const x = MFilterTest::Doubles(std::size_t(count), 43);
      // The source needs two writable doubles in front of its data, because the wide builds store
      // the history there. The checks below read them at indices -2 and -1.
      Buffer<double> src(count, 0, -3.0), dst(count, 0, -3.0);
      std::copy(x.begin(), x.end(), src.Data());
      MFilterState state = start, expectedState = start;
      auto const expected = Block4(filter, expectedState, x, build != 0);
      MFilterProcessSamplesBlock4Ptr(filter, state, src.Data(), dst.Data(), count);
      EXPECT_TRUE(SameBytes(dst.Data(), expected.data(), sizeof(double) * std::size_t(count)));
      EXPECT_TRUE(SameState(state, expectedState));
      if (build != 0)
      {
        // The wide builds keep x[−2], x[−1] in front of the source, and refresh stale arrays even for count 0.
        EXPECT_EQ(src[-2], start.X2);
        EXPECT_EQ(src[-1], start.X1);
        EXPECT_FALSE(filter.Changed);
        // The last two inputs become the new history: count 12 leaves x[10] in X2 and x[11] in X1.
        // With count 0 there are none, and the state must stay as it was.
        if (count > 0)
        {
          EXPECT_EQ(state.X2, x[std::size_t(count - 2)]);
          EXPECT_EQ(state.X1, x[std::size_t(count - 1)]);
        }
      }
      else
        EXPECT_EQ(src[-1], -3.0);
    }
}

TEST_F(MFilterKernels, FirstOrderRecursionMatchesItsReferenceInEveryBuild)
{
  struct Coefficients
  {
    double g, p;
  };
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    // A slowly decaying positive feedback, a negative one that alternates in sign, and none at
    // all.
    for (Coefficients c : {Coefficients{0.01, 0.99}, Coefficients{1.0, -0.5}, Coefficients{0.3, 0.0}})
      for (int count : MKernelTest::BlockCounts())
        for (bool inPlace : {false, true})
        {
          SCOPED_TRACE(testing::Message() << BuildName(build) << " g " << c.g << " count " << count);
          // The extra element gives valid pointers even for count 0, and in the separate output
          // vector its counterpart serves as the guard.
          auto x = MFilterTest::Floats(std::size_t(count) + 1, unsigned(count));
          double expectedLast = 0.25;
          // Copied before the kernel runs, since in place it overwrites x and the checks below
          // still need the input.
          std::vector<float> const in(x.begin(), x.begin() + count);
          auto const expected = Order1(in, c.g, c.p, expectedLast, build != 0);
          std::vector<float> out(x.size(), -9.0f);
          float* dst = inPlace ? x.data() : out.data();
          // The last argument is the output before the first sample and the return value is the
          // final output still in double. Taking it from dst would lose the precision dropped on
          // storing as float.
          double const last = MFilterOrder1ProcessSamplesPtr(dst, x.data(), count, c.g, c.p, 0.25);
          EXPECT_TRUE(SameBytes(dst, expected.data(), sizeof(float) * std::size_t(count)));
          EXPECT_EQ(last, expectedLast);
          // In place the element after the data is an ordinary input sample and not the -9.0
          // filler, so the guard is checked only for the separate output.
          if (!inPlace)
          {
            EXPECT_EQ(out[std::size_t(count)], -9.0f);
          }
          // The count is tested as well, because back() on an empty vector is undefined.
          if (c.p == 0.0 && count > 0)
          {
            // Without feedback each output is g·x, and so is the returned value.
            EXPECT_EQ(last, c.g * double(in.back()));
            for (int i = 0; i < count; ++i)
              ASSERT_EQ(dst[i], float(c.g * double(in[std::size_t(i)])));
          }
        }
    float untouched = 5.0f;
    // Zero and negative counts must hand back the given last output, 0.75, and leave the sample
    // alone.
    EXPECT_EQ(MFilterOrder1ProcessSamplesPtr(&untouched, &untouched, 0, 1.0, 0.5, 0.75), 0.75);
    EXPECT_EQ(MFilterOrder1ProcessSamplesPtr(&untouched, &untouched, -3, 1.0, 0.5, 0.75), 0.75);
    EXPECT_EQ(untouched, 5.0f);
  }
}

namespace
{
  /// The weight of each quantity in y[k + j], found by running the difference equation with that quantity at 1
  /// and all others 0: an independent check of the closed forms behind the block vectors.
  std::vector<double> WeightsByImpulses(std::vector<double> const& b, std::vector<double> const& a)
  {
    // The order follows from b alone, so a must be at least as long. Its element 0 is never read.
    int const order = int(b.size()) - 1;
    // Order 2 gives 8 quantities and order 4 gives 12. Each adds four weights, so the weight of
    // quantity q in y[k + j] is at index q * 4 + j.
    int const quantities = 2 * order + 4; // x[k−1..k−order], x[k..k+3], y[k−1..k−order]
    std::vector<double> weights;
    for (int q = 0; q < quantities; ++q)
    {
      // index 0 … order−1 is the history before k, then the block
      std::vector<double> x(std::size_t(order) + 4, 0.0), y(std::size_t(order) + 4, 0.0);
      // Sets one element to 1, counting the history backwards from k. For order 2, q = 0 sets
      // index 1, which is x[k-1]; q = 2 sets index 2, which is x[k]; q = 7 sets y at index 0,
      // which is y[k-2].
      if (q < order)
        x[std::size_t(order - 1 - q)] = 1;
      else if (q < order + 4)
        x[std::size_t(q)] = 1;
      else
        y[std::size_t(order - 1 - (q - order - 4))] = 1;
      for (int n = order; n < order + 4; ++n)
      {
        double sum = 0;
        for (int t = 0; t <= order; ++t)
          sum += b[std::size_t(t)] * x[std::size_t(n - t)];
        // Feedback is added, so a carries the signs it has on the right-hand side of the equation.
        for (int t = 1; t <= order; ++t)
          sum += a[std::size_t(t)] * y[std::size_t(n - t)];
        // Stored before the next n, as later outputs of the block depend on earlier ones. With
        // y[k-1] = 1 this gives a1 for y[k] and a1 * a1 + a2 for y[k+1].
        y[std::size_t(n)] = sum;
        weights.push_back(sum);
      }
    }
    return weights;
  }
} // namespace

TEST_F(MFilterKernels, BlockVectorsMatchTheReferenceAndTheRecursion)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    SCOPED_TRACE(BuildName(build));
    for (MFilter filter : MFilterTest::Sections())
    {
      // Set by hand so that the clear mark checked below is due to this update and not to an
      // earlier one.
      filter.Changed = true;
      MFilterUpdateArraysPtr(filter);
      EXPECT_FALSE(filter.Changed);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(filter.Arrays) % 32, 0u);
      ASSERT_GE(filter.Arrays, filter.ArrayStorage);
      // Six vectors of four doubles lie in storage for 28, which leaves room to move the start up
      // to a 32-byte boundary. If the storage begins 8 bytes past one, three doubles are skipped
      // and 27 are in use.
      ASSERT_LE(filter.Arrays + 24, filter.ArrayStorage + 28);
      // Only A1 and A2 go in: the biquad's vectors describe the recursion, and the input
      // coefficients have no part in them.
      auto const expected = BiquadVectors(filter.A1, filter.A2, build != 0);
      EXPECT_TRUE(SameBytes(filter.Arrays, expected.data(), sizeof expected));

      // y[k−2], y[k−1] weights are vectors 0 and 1; w[k .. k+3] weights (b = 1, 0, 0) vectors 2 to 5.
      auto const byImpulses = WeightsByImpulses({1, 0, 0}, {0, filter.A1, filter.A2});
      // The stored vectors begin with the older output, the impulse weights with the newer. So
      // lane 0 of vector 0 is compared with byImpulses[28], the effect of y[k-2] on y[k], which is
      // A2.
      int const order[6][2] = {{0, 7}, {1, 6}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}; // vector, quantity
      // The tolerance is absolute for small weights and relative for large ones, since the closed
      // forms and the recursion round differently.
      for (auto const& vq : order)
        for (int j = 0; j < 4; ++j)
          EXPECT_NEAR(filter.Arrays[vq[0] * 4 + j], byImpulses[std::size_t(vq[1] * 4 + j)],
                      1e-14 * (1 + std::fabs(byImpulses[std::size_t(vq[1] * 4 + j)])))
              << "vector " << vq[0] << " lane " << j;

      MFilter second = MFilterTest::Sections()[0];
      MFilterOrder4 section;
      MFilterOrder4InitializePtr(section, filter, second);
      MFilterOrder4UpdateArraysPtr(section);
      EXPECT_FALSE(section.Changed);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(section.Arrays) % 32, 0u);
      auto const sectionExpected = SectionVectors(Product(filter, second, build != 0), build != 0);
      EXPECT_TRUE(SameBytes(section.Arrays, sectionExpected.data(), sizeof sectionExpected));
      // The zero in front of A1 to A4 only fills index 0, so that a[t] belongs to y[n-t].
      auto const sectionByImpulses = WeightsByImpulses({section.B0, section.B1, section.B2, section.B3, section.B4},
                                                       {0, section.A1, section.A2, section.A3, section.A4});
      // Vectors 0–3: x[k−1..k−4]; 4–7: x[k..k+3]; 8–11: y[k−1..k−4], the quantities' order above.
      for (int v = 0; v < 12; ++v)
        for (int j = 0; j < 4; ++j)
          EXPECT_NEAR(section.Arrays[v * 4 + j], sectionByImpulses[std::size_t(v * 4 + j)],
                      1e-13 * (1 + std::fabs(sectionByImpulses[std::size_t(v * 4 + j)])))
              << "section vector " << v << " lane " << j;
    }
  }
}

TEST_F(MFilterKernels, SectionCoefficientsAreTheProductOfTheTwoBiquads)
{
  auto const sections = MFilterTest::Sections();
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (std::size_t i = 0; i < sections.size(); ++i)
      for (std::size_t k = 0; k < sections.size(); ++k)
      {
        MFilterOrder4 section;
        MFilterOrder4InitializePtr(section, sections[i], sections[k]);
        EXPECT_TRUE(section.Changed);
        Section const expected = Product(sections[i], sections[k], build != 0);
        Section const got = Of(section);
        EXPECT_EQ(std::memcmp(got.b, expected.b, sizeof got.b), 0) << BuildName(build) << " " << i << " " << k;
        // Element 0 of a is left out and the four feedback coefficients behind it are compared.
        EXPECT_TRUE(SameBytes(got.a + 1, expected.a + 1, 4 * sizeof(double)));
      }
    // A first-order low-pass times a biquad has no x[n−4] and no y[n−4] term.
    MFilterOrder4 mixed;
    MFilterOrder4InitializePtr(mixed, sections[4], sections[0]);
    EXPECT_EQ(mixed.B4, 0.0);
    EXPECT_EQ(mixed.A4, 0.0);
    // Two pass-throughs give a pass-through, which leaves samples as they are.
    MFilter through;
    through.B0 = 1.0;
    MFilterOrder4 identity;
    MFilterOrder4InitializePtr(identity, through, through);
    Section const s = Of(identity);
    EXPECT_EQ(s.b[0], 1.0);
    for (int t = 1; t <= 4; ++t)
    {
      EXPECT_EQ(s.b[t], 0.0);
      EXPECT_EQ(s.a[t], 0.0);
    }
    // The third value is large but under the limit and must pass unchanged, while the fourth is
    // cut. The values after it are not affected, since without feedback the cut output has no
    // weight in them.
    alignas(32) double samples[8] = {1, -2, 3e4, -4e5, 5, 6, 7, 8};
    MFilterOrder4State state;
    MFilterOrder4ProcessSamplesBlock4Ptr(identity, state, samples, 8);
    double const expected[8] = {1, -2, 3e4, -1e5, 5, 6, 7, 8}; // limited at ±100000
    EXPECT_TRUE(SameBytes(samples, expected, sizeof samples));
  }
}

TEST_F(MFilterKernels, SectionBlockMatchesItsReferenceInEveryBuild)
{
  auto const sections = MFilterTest::Sections();
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (int count : {0, 4, 8, 12, 64, 256})
      for (std::size_t i = 0; i + 1 < sections.size(); ++i)
      {
        SCOPED_TRACE(testing::Message() << BuildName(build) << " count " << count << " pair " << i);
        MFilterOrder4 section;
        MFilterOrder4InitializePtr(section, sections[i], sections[i + 1]);
        auto const h0 = MFilterTest::Doubles(8, unsigned(i));
        // The members are given as X1 to X4 and then Y1 to Y4, the newest first in both groups.
        MFilterOrder4State state{h0[0], h0[1], h0[2], h0[3], h0[4], h0[5], h0[6], h0[7]};
        auto const x = MFilterTest::Doubles(std::size_t(count), unsigned(count + 100));
        Buffer<double> samples(count, 0, -5.0);
        std::copy(x.begin(), x.end(), samples.Data());
        History4 h = History4::Of(state);
        // The section reference works in place like the kernel, so it starts from a copy and x
        // stays available for the checks on the state.
        std::vector<double> expected = x;
        SectionBlock(Product(sections[i], sections[i + 1], build != 0), h, expected, build != 0);
        MFilterOrder4ProcessSamplesBlock4Ptr(section, state, samples.Data(), count);
        EXPECT_TRUE(SameBytes(samples.Data(), expected.data(), sizeof(double) * std::size_t(count)));
        EXPECT_EQ(samples[count], -5.0);
        MFilterOrder4State expectedState;
        h.To(expectedState);
        EXPECT_TRUE(SameBytes(&state, &expectedState, sizeof state));
        if (build != 0)
        {
          EXPECT_FALSE(section.Changed); // refreshed, also for count 0
        }
        // One block is just enough to replace the whole history: the newest input is x[3] and the
        // oldest output kept is the first of the block.
        if (count == 4)
        {
          EXPECT_EQ(state.X1, x[3]);
          EXPECT_EQ(state.Y4, samples[0]);
        }
      }
  }
}

TEST_F(MFilterKernels, SectionEqualsTheTwoBiquadsInSeries)
{
  auto const sections = MFilterTest::Sections();
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (std::size_t i = 0; i + 1 < sections.size(); ++i)
    {
      SCOPED_TRACE(testing::Message() << BuildName(build) << " pair " << i);
      MFilter first = sections[i], second = sections[i + 1];
      MFilterState s1 = MFilterTest::RandomState(7), s2 = MFilterTest::RandomState(8);
      auto const x = MFilterTest::Doubles(8, 9);
      // The section's history is that of the series: its inputs x, its outputs those of the second biquad; the
      // states of the series (s1 on x, s2 on the first's output) must be consistent with it, so start both from
      // a history made by running the series over a lead-in.
      auto const lead = MFilterTest::Doubles(16, 10);
      std::vector<double> mid(16), out(16);
      // The series runs on the Default kernel whichever build is chosen, so the sections of all
      // builds are measured against the same scalar result.
      MFilterProcessSamplesDouble_Default(first, s1, lead.data(), mid.data(), 16);
      MFilterProcessSamplesDouble_Default(second, s2, mid.data(), out.data(), 16);
      // The last four inputs of the lead-in and the last four outputs of the second biquad, newest
      // first. The signal between the two filters has no place in the section's state.
      MFilterOrder4State state{lead[15], lead[14], lead[13], lead[12], out[15], out[14], out[13], out[12]};

      std::vector<double> series(8), between(8);
      MFilterProcessSamplesDouble_Default(first, s1, x.data(), between.data(), 8);
      MFilterProcessSamplesDouble_Default(second, s2, between.data(), series.data(), 8);

      MFilterOrder4 section;
      MFilterOrder4InitializePtr(section, first, second);
      alignas(32) double samples[8];
      std::copy(x.begin(), x.end(), samples);
      MFilterOrder4ProcessSamplesBlock4Ptr(section, state, samples, 8);
      for (int n = 0; n < 8; ++n)
        EXPECT_NEAR(samples[n], series[std::size_t(n)], 1e-12 * (1 + std::fabs(series[std::size_t(n)])));
    }
  }
}

TEST_F(MFilterKernels, WideSectionRefreshesOnlyAfterAChange)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  UseBuild(1);
  auto const sections = MFilterTest::Sections();
  MFilterOrder4 section;
  MFilterOrder4InitializePtr(section, sections[0], sections[1]);
  MFilterOrder4State state;
  alignas(32) double samples[4] = {1, 0, 0, 0};
  // The first call fills the arrays and clears the mark, which the steps below need as their
  // starting point.
  MFilterOrder4ProcessSamplesBlock4Ptr(section, state, samples, 4);
  ASSERT_FALSE(section.Changed);
  auto const fresh = SectionVectors(Of(section), true);

  // Unchanged: the vectors are read as they are, not refilled.
  section.Arrays[16] = 2.0; // lane 0 of x[k]'s vector, b0 as far as the blocks know
  alignas(32) double probe[4] = {1, 0, 0, 0};
  MFilterOrder4State quiet;
  MFilterOrder4ProcessSamplesBlock4Ptr(section, quiet, probe, 4);
  // With an empty history and x[k] = 1, the first output is just the weight of x[k]. Getting 2.0
  // shows that the altered entry was used, where a refill would have brought back b0.
  EXPECT_EQ(probe[0], 2.0);
  EXPECT_EQ(section.Arrays[16], 2.0);

  // Changed: refilled under the lock and the mark cleared.
  section.Changed = true;
  // Count 0 handles no samples, so what changes here is due to the refresh alone.
  MFilterOrder4ProcessSamplesBlock4Ptr(section, quiet, probe, 0);
  EXPECT_FALSE(section.Changed);
  EXPECT_TRUE(SameBytes(section.Arrays, fresh.data(), sizeof fresh));
  // Zero means that the word is free. Left set, it would make the next refresh wait forever.
  EXPECT_EQ(section.ArraysLock.load(), 0);
}

TEST_F(MFilterKernels, WideSectionWaitsForTheSpinWordAndReleasesIt)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  UseBuild(1);
  auto const sections = MFilterTest::Sections();
  MFilterOrder4 section;
  MFilterOrder4InitializePtr(section, sections[2], sections[3]);
  // Taken before the thread starts, so the worker cannot get to the refresh first.
  MPlatform::SpinLock(section.ArraysLock); // another holder
  std::atomic<bool> finished{false};
  std::thread worker(
      [&]
      {
        MFilterOrder4State state;
        alignas(32) double samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        MFilterOrder4ProcessSamplesBlock4Ptr(section, state, samples, 8);
        finished = true;
      });
  // Gives the worker time to arrive at the spin word. On a slow machine it may not have got there
  // yet, but then finished is still false and the test does not fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // These checks are EXPECT and not ASSERT: leaving the test here would destroy a thread that has
  // not been joined, which ends the program.
  EXPECT_FALSE(finished.load());
  EXPECT_TRUE(section.Changed); // not refreshed while the word is held elsewhere
  // Must come before the join, as the worker spins until the word is free and the join would never
  // return.
  MPlatform::SpinUnlock(section.ArraysLock);
  worker.join();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(section.Changed);
  EXPECT_EQ(section.ArraysLock.load(), 0);
}

TEST_F(MFilterKernels, UnstableSectionsStayWithinTheLimitInEveryBuildAndPath)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    SCOPED_TRACE(BuildName(build));
    // 7 stays below the block path, 8 and 600 are whole blocks, and 9, 10, 11 and 601 leave one to
    // three samples for single steps.
    for (int count : {7, 8, 9, 10, 11, 600, 601})
    {
      MFilter filter = MFilterTest::Unstable();
      MFilterState state;
      auto x = MFilterTest::Doubles(std::size_t(count), 47);
      std::vector<double> y(x.size());
      std::vector<float> xf(x.begin(), x.end()), yf(x.size());
      // The state is carried through the rounds and shared by the double and float calls, so later
      // rounds start from outputs already driven towards the limit.
      for (int round = 0; round < 3; ++round)
      {
        MFilterProcessSamplesDoublePtr(filter, state, x.data(), y.data(), count);
        // A NaN fails this check as well, since any comparison with it is false.
        for (double v : y)
          ASSERT_LE(std::fabs(v), 1e5);
        // The stored outputs must be limited too, because they are fed back into the next call.
        for (double v : {state.Y1, state.Y2})
          ASSERT_LE(std::fabs(v), 1e5);
        MFilterProcessSamplesFloatPtr(filter, state, xf.data(), yf.data(), count);
        for (float v : yf)
          ASSERT_LE(std::fabs(v), 1e5f);
      }
      MFilterOrder4 section;
      MFilterOrder4InitializePtr(section, filter, filter);
      MFilterOrder4State s4;
      // The section takes whole blocks only, so the count is rounded down to a multiple of four: 7
      // becomes 4, 11 becomes 8 and 601 becomes 600.
      Buffer<double> samples(count & ~3, 0, 0.0);
      for (int round = 0; round < 3; ++round)
      {
        // The input is copied again in each round, because the section has written its outputs
        // over it.
        std::copy(x.begin(), x.begin() + (count & ~3), samples.Data());
        MFilterOrder4ProcessSamplesBlock4Ptr(section, s4, samples.Data(), count & ~3);
        for (int i = 0; i < (count & ~3); ++i)
          ASSERT_LE(std::fabs(samples[i]), 1e5);
      }
    }
    // A pass-through limits even inputs of a pair in the Default build (no unlimited outputs anywhere).
    MFilter through;
    through.B0 = 1.0;
    MFilterState state;
    std::vector<double> big(10, 1e6), out(10);
    MFilterProcessSamplesDoublePtr(through, state, big.data(), out.data(), 10);
    EXPECT_EQ(out, std::vector<double>(10, 1e5));
    EXPECT_EQ(state.Y1, 1e5);
    // The limit applies to outputs. The input history keeps the value as it came in.
    EXPECT_EQ(state.X1, 1e6);
  }
}

TEST_F(MFilterKernels, NanInputGivesZerosUntilItLeavesTheHistory)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    SCOPED_TRACE(BuildName(build));
    MFilter filter = MFilterTest::Sections()[0];
    MFilterState clean, state;
    auto x = MFilterTest::Doubles(64, 53);
    std::vector<double> reference(64), y(64);
    // The reference run has its own filter and state, so the run with the NaN starts from the same
    // untouched condition.
    MFilter copy = filter;
    MFilterProcessSamplesDoublePtr(copy, clean, x.data(), reference.data(), 64);
    x[20] = std::nan("");
    MFilterProcessSamplesDoublePtr(filter, state, x.data(), y.data(), 64);
    // Sample 20 begins a block of four, so the outputs before it come from blocks without the NaN
    // and must equal the undisturbed run exactly.
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(y[std::size_t(i)], reference[std::size_t(i)]) << i;
    // x[20] is in the inputs of y[20], y[21], y[22] (and, in the wide builds, of its whole block of four).
    for (int i = 20; i < 23; ++i)
      EXPECT_EQ(y[std::size_t(i)], 0.0) << i;
    // Sample 23 is left out because the builds differ there: it is zeroed with its block in the
    // wide builds but no longer has the NaN among its inputs in the Default build. From 24 on the
    // outputs need not equal the reference, as their feedback went through zeros.
    for (int i = 24; i < 64; ++i)
    {
      ASSERT_TRUE(std::isfinite(y[std::size_t(i)])) << i;
      ASSERT_NE(y[std::size_t(i)], 0.0) << i;
    }
    // Had a NaN been stored as an output, feedback would have kept it in the state for good.
    EXPECT_TRUE(std::isfinite(state.Y1) && std::isfinite(state.X1));
  }
}
