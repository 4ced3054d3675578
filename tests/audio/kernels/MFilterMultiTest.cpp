// Chain kernels: every build and form bit for bit against the reference, the split between the block path and the
// per-sample form, pairing, empty chains, continuity across calls, the limit, and no allocation after set-up.
#include "audio/kernels/MFilterReference.h"
#include "audio/kernels/MFilterTestSupport.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "kernel/system/MDebugCheck.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace MFilterReference;

namespace
{
  class MFilterMulti : public testing::Test
  {
  protected:
    // UseBuild changes kernel pointers shared by the whole process. Without the reset, the next
    // test would run with whichever build was chosen last, and this also holds after a failed
    // ASSERT.
    void TearDown() override { MKernelTesting::ResetAllPointers(); }
  };

  /// A chain of `count` sections (the test sections in turn), the first allowing pairs when `pairs` is set, and
  /// prepared for them; then random states.
  struct TestChain
  {
    std::vector<MFilter> filters;
    std::vector<MFilterState> states;

    // Equal arguments give equal chains, and many tests rely on this to build twins that start
    // from the same filters and states. The states are filled from seed + i, so neighbouring
    // sections differ.
    TestChain(int count, bool pairs, unsigned seed)
    {
      auto const sections = MFilterTest::Sections();
      for (int i = 0; i < count; ++i)
        filters.push_back(sections[std::size_t(i) % sections.size()]);
      states.resize(std::size_t(count));
      // The flag has to be set before the preparation below, which builds the pair sections
      // according to it. An empty chain has no first filter to set it on.
      if (count > 0)
        filters[0].AllowOrder4 = pairs;
      MFilterPrepareOrder4Chain(filters.data(), states.data(), count);
      // Random states come last because the preparation is handed the states too. Starting away
      // from zero makes a kernel that ignores or mixes up its states fail at the first samples.
      for (int i = 0; i < count; ++i)
        states[std::size_t(i)] = MFilterTest::RandomState(seed + unsigned(i));
    }

    // The pointers lead into `filters`, so they hold only while the chain lives and the vector is
    // not resized.
    std::vector<MFilter*> FilterPointers()
    {
      std::vector<MFilter*> p;
      for (auto& f : filters)
        p.push_back(&f);
      return p;
    }
    std::vector<MFilterState*> StatePointers()
    {
      std::vector<MFilterState*> p;
      for (auto& s : states)
        p.push_back(&s);
      return p;
    }
  };

  // The plain forms take filters and states as contiguous arrays, the pointer forms take one
  // pointer per section. The Float and Double in the names refer to the samples.
  enum class Form
  {
    Float,
    FloatPointers,
    Double,
    DoublePointers
  };

  bool IsFloat(Form f)
  {
    return f == Form::Float || f == Form::FloatPointers;
  }

  /// Runs one kernel form through its pointer on `data` (in place) or from `data` into `out`.
  void RunForm(Form form, TestChain& chain, std::vector<double>& data, std::vector<double>& out, int count,
               bool inPlace, char useOrder4 = 1)
  {
    int const n = int(chain.filters.size());
    auto filters = chain.FilterPointers();
    auto states = chain.StatePointers();
    if (IsFloat(form))
    {
      // The float forms work on narrowed copies. Nothing is lost as long as the data came from
      // Inputs, which has already rounded it to float.
      std::vector<float> src(data.begin(), data.end()), dst(out.begin(), out.end());
      float* target = inPlace ? src.data() : dst.data();
      if (form == Form::Float)
        MFilterMultiProcessSamplesPtr(chain.filters.data(), chain.states.data(), n, src.data(), target, count,
                                      useOrder4);
      else
        MFilterMultiProcessSamples_PointersPtr(filters.data(), states.data(), n, src.data(), target, count, useOrder4);
      // Both buffers go back to the caller, the source included, so that a test can see whether a
      // kernel wrote to its source.
      data.assign(src.begin(), src.end());
      out.assign(dst.begin(), dst.end());
    }
    else
    {
      // In place means source and target are the same buffer; `out` then keeps what the caller put
      // there.
      double* target = inPlace ? data.data() : out.data();
      if (form == Form::Double)
        MFilterMultiProcessSamplesDoublePtr(chain.filters.data(), chain.states.data(), n, data.data(), target, count,
                                            useOrder4);
      else
        MFilterMultiProcessSamplesDouble_PointersPtr(filters.data(), states.data(), n, data.data(), target, count,
                                                     useOrder4);
    }
  }

  /// The inputs a form sees: floats for the float forms.
  std::vector<double> Inputs(Form form, int count, unsigned seed)
  {
    auto x = MFilterTest::Doubles(std::size_t(count), seed);
    // Rounding here lets the reference, which works from these doubles, start from exactly the
    // values the float kernel is given.
    if (IsFloat(form))
      for (double& v : x)
        v = double(float(v));
    return x;
  }

  // Comparing bytes is stricter than comparing values, as it tells 0.0 from -0.0. The check for
  // empty vectors keeps a null data pointer away from memcmp.
  bool SameStates(std::vector<MFilterState> const& a, std::vector<MFilterState> const& b)
  {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
  }
} // namespace

TEST_F(MFilterMulti, EveryFormMatchesItsReferenceInEveryBuild)
{
  // The counts sit around the places where the path changes: below and at 8 samples, at 256, and
  // beyond. 601, for example, is 256 + 256 + 88 and one sample left over, 1027 is four times 256
  // and three left over.
  int const counts[] = {0, 1, 3, 4, 7, 8, 9, 11, 12, 15, 16, 255, 256, 257, 300, 600, 601, 1027};
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (Form form : {Form::Float, Form::FloatPointers, Form::Double, Form::DoublePointers})
      for (int filterCount : {0, 1, 2, 3, 4, 5, 6, 7, 10})
        for (bool pairs : {false, true})
          for (int count : counts)
            for (bool inPlace : {false, true})
            {
              SCOPED_TRACE(testing::Message()
                           << BuildName(build) << " form " << int(form) << " filters " << filterCount
                           << (pairs ? " pairs" : "") << " count " << count << (inPlace ? " in place" : ""));
              // Neither pairing nor in-place use enters the seed, so those variants run on the
              // same input and states. Seven samples through three filters give 7 * 31 + 3 = 220.
              unsigned const seed = unsigned(count * 31 + filterCount);
              TestChain chain(filterCount, pairs, seed);
              // The copies must be taken before the kernel runs, since it advances the chain's
              // states and the reference needs the starting ones.
              std::vector<MFilter> refFilters = chain.filters;
              std::vector<MFilterState> refStates = chain.states;
              auto const x = Inputs(form, count, seed);
              // The reference distinguishes only build 0 from the others, so builds 1 and 2 have
              // to give the same bits.
              auto const expected = Chain(refFilters, refStates, x, pairs, build != 0, IsFloat(form));

              // Samples that a kernel fails to write keep the -1 and show up in the comparison.
              std::vector<double> data = x, out(x.size(), -1.0);
              RunForm(form, chain, data, out, count, inPlace);
              auto const& result = inPlace ? data : out;
              ASSERT_TRUE(MKernelTest::SameBits(result, expected));
              ASSERT_TRUE(SameStates(chain.states, refStates));
              if (!inPlace)
              {
                ASSERT_TRUE(MKernelTest::SameBits(data, x)); // the source stays as it was
              }
            }
  }
}

// Compares the two wide builds directly, without the reference in between.
TEST_F(MFilterMulti, Avx512BuildEqualsAvx2Build)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  for (Form form : {Form::Float, Form::DoublePointers})
    for (bool pairs : {false, true})
      for (int count : {7, 601})
      {
        std::vector<std::vector<double>> results;
        for (int build : {1, 2})
        {
          UseBuild(build);
          TestChain chain(7, pairs, 3);
          std::vector<double> data = Inputs(form, count, 4), out(data.size());
          RunForm(form, chain, data, out, count, false);
          // The final states are appended to the samples, so a single comparison covers both: 7
          // samples and 7 filters with 4 values each make 35 numbers.
          for (auto const& s : chain.states)
            out.insert(out.end(), {s.Y1, s.X1, s.Y2, s.X2});
          results.push_back(out);
        }
        EXPECT_TRUE(MKernelTest::SameBits(results[0], results[1]))
            << "form " << int(form) << (pairs ? " pairs" : "") << " count " << count;
      }
}

TEST_F(MFilterMulti, ShortBlocksAndRemaindersGoThroughThePerSampleForm)
{
  using PerSample = void (*)(MFilter*, MFilterState*, int, double const*, double*, int, char);
  // The build number is the index, so the order has to stay default, AVX2, AVX512.
  PerSample const perSample[] = {&MFilterMultiProcessSamples_NoVecDouble_Default,
                                 &MFilterMultiProcessSamples_NoVecDouble_AVX2,
                                 &MFilterMultiProcessSamples_NoVecDouble_AVX512};
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (bool pairs : {false, true})
      for (int filterCount : {1, 3, 5, 6})
      {
        SCOPED_TRACE(testing::Message() << BuildName(build) << " filters " << filterCount << (pairs ? " pairs" : ""));
        auto const x = MFilterTest::Doubles(600, 61);
        // Input and output move by the same offset, while the states carry on from the chain's
        // previous call.
        auto run = [&](TestChain& c, int at, int n, std::vector<double>& y)
        {
          MFilterMultiProcessSamplesDoublePtr(c.filters.data(), c.states.data(), filterCount, x.data() + at,
                                              y.data() + at, n, 1);
        };
        // 7: per-sample form only.
        TestChain a(filterCount, pairs, 5), b(filterCount, pairs, 5);
        std::vector<double> ya(600), yb(600);
        run(a, 0, 7, ya);
        // The per-sample form is told about pairing by its last argument, whereas the call it is
        // compared with gets 1 and goes by the first filter's flag.
        perSample[build](b.filters.data(), b.states.data(), filterCount, x.data(), yb.data(), 7, pairs);
        EXPECT_TRUE(MKernelTest::SameBits(ya, yb));
        EXPECT_TRUE(SameStates(a.states, b.states));
        // 11: the block path for 8, the per-sample form for 3.
        TestChain c(filterCount, pairs, 6), d(filterCount, pairs, 6);
        std::vector<double> yc(600), yd(600);
        run(c, 0, 11, yc);
        run(d, 0, 8, yd);
        // This call continues from the states that the 8 samples before it left in `d`, so a block
        // path that stored them wrongly would show here.
        perSample[build](d.filters.data(), d.states.data(), filterCount, x.data() + 8, yd.data() + 8, 3, pairs);
        EXPECT_TRUE(MKernelTest::SameBits(yc, yd));
        EXPECT_TRUE(SameStates(c.states, d.states));
        // 600: chunks of 256, 256 and 88, exactly as three calls.
        TestChain e(filterCount, pairs, 7), f(filterCount, pairs, 7);
        std::vector<double> ye(600), yf(600);
        run(e, 0, 600, ye);
        // Bits can be demanded here because the calls end exactly where the chunks do. 88 is
        // eleven times 8, so no sample is left for the per-sample form.
        run(f, 0, 256, yf);
        run(f, 256, 256, yf);
        run(f, 512, 88, yf);
        EXPECT_TRUE(MKernelTest::SameBits(ye, yf));
        EXPECT_TRUE(SameStates(e.states, f.states));
      }
  }
}

TEST_F(MFilterMulti, SixFiltersInAShortBlockRunAsAGroupOfFourThenTwoInPlace)
{
  using PerSample = void (*)(MFilter*, MFilterState*, int, float const*, float*, int, char);
  PerSample const perSample[] = {&MFilterMultiProcessSamples_NoVec_Default, &MFilterMultiProcessSamples_NoVec_AVX2,
                                 &MFilterMultiProcessSamples_NoVec_AVX512};
  for (int build : RunnableBuilds())
    for (bool pairs : {false, true})
    {
      UseBuild(build);
      TestChain whole(6, pairs, 9), parts(6, pairs, 9);
      auto const x = MFilterTest::Floats(7, 71);
      std::vector<float> y(7), z(7);
      MFilterMultiProcessSamplesPtr(whole.filters.data(), whole.states.data(), 6, x.data(), y.data(), 7, 1);
      // The cut after four filters falls between pairs: 0 with 1 and 2 with 3 stay here, 4 with 5
      // go to the next call.
      perSample[build](parts.filters.data(), parts.states.data(), 4, x.data(), z.data(), 7, pairs);
      // `pairs` has to be passed explicitly because the chain's flag sits on filter 0, which this
      // call does not receive. `z` hands the samples over as float, so equality also demands the
      // same rounding between the groups in the whole run.
      perSample[build](parts.filters.data() + 4, parts.states.data() + 4, 2, z.data(), z.data(), 7, pairs);
      EXPECT_EQ(y, z) << BuildName(build);
      EXPECT_TRUE(SameStates(whole.states, parts.states));
    }
}

TEST_F(MFilterMulti, EmptyChainCopiesAndThePerSampleFormDoesNothing)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    // One and 7 samples stay below a block of eight, 8 fills one exactly, and 300 goes beyond a
    // chunk of 256.
    for (int count : {1, 7, 8, 300})
    {
      auto const xf = MFilterTest::Floats(std::size_t(count), 3);
      auto const xd = MFilterTest::Doubles(std::size_t(count), 3);
      std::vector<float> yf(xf.size(), -1.0f);
      std::vector<double> yd(xd.size(), -1.0);
      // With no filters the arrays may be null, so the kernel has to copy without looking at them.
      MFilterMultiProcessSamplesPtr(nullptr, nullptr, 0, xf.data(), yf.data(), count, 1);
      EXPECT_EQ(yf, xf);
      MFilterMultiProcessSamplesDouble_PointersPtr(nullptr, nullptr, 0, xd.data(), yd.data(), count, 1);
      EXPECT_EQ(yd, xd);
      // Without this reset the copy made by the call before would already satisfy the next check.
      std::fill(yd.begin(), yd.end(), -1.0);
      // A negative number of filters counts as an empty chain and copies as well.
      MFilterMultiProcessSamplesDoublePtr(nullptr, nullptr, -2, xd.data(), yd.data(), count, 0);
      EXPECT_EQ(yd, xd);
      std::vector<float> same = xf;
      // With source and target the same, the copy has to leave the samples as they are.
      MFilterMultiProcessSamples_PointersPtr(nullptr, nullptr, 0, same.data(), same.data(), count, 1);
      EXPECT_EQ(same, xf);
    }
    // Counts of 0 or less touch nothing, the per-sample form not even with an empty chain.
    TestChain chain(3, false, 1);
    auto const before = chain.states;
    std::vector<double> x{1, 2, 3}, y{-1, -1, -1};
    MFilterMultiProcessSamplesDoublePtr(chain.filters.data(), chain.states.data(), 3, x.data(), y.data(), 0, 1);
    MFilterMultiProcessSamplesDoublePtr(chain.filters.data(), chain.states.data(), 3, x.data(), y.data(), -4, 1);
    MFilterMultiProcessSamplesDoublePtr(nullptr, nullptr, 0, x.data(), y.data(), 0, 1);
    // Three samples and no filters: the caller of the per-sample form has to do the copying for an
    // empty chain itself.
    MFilterMultiProcessSamples_NoVecDouble_Default(nullptr, nullptr, 0, x.data(), y.data(), 3, 0);
    EXPECT_EQ(y, (std::vector<double>{-1, -1, -1}));
    EXPECT_TRUE(SameStates(chain.states, before));
  }
}

TEST_F(MFilterMulti, OnlyTheFirstFiltersFlagPairsTheChain)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (int count : {7, 8, 300})
    {
      // Sections exist for every pair, and filter 2 allows pairs, but filter 0 does not: no pairing.
      TestChain chain(5, false, 11);
      chain.filters[2].AllowOrder4 = true;
      // Sections are built for filters 0 with 1 and 2 with 3, and filter 4 has no partner. With
      // everything ready for pairing, only the missing flag on filter 0 can prevent it.
      for (int i = 0; i + 1 < 5; i += 2)
        chain.filters[std::size_t(i)].InitializeFilterOrder4Optimization(chain.filters[std::size_t(i) + 1], nullptr,
                                                                         nullptr);
      std::vector<MFilter> refFilters = chain.filters;
      std::vector<MFilterState> refStates = chain.states;
      auto const x = MFilterTest::Doubles(std::size_t(count), 13);
      // The reference runs unpaired. Pairs round differently, so a kernel that paired after all
      // would be expected to miss these bits.
      auto const expected = Chain(refFilters, refStates, x, false, build != 0, false);
      std::vector<double> data = x, out(x.size());
      RunForm(Form::Double, chain, data, out, count, false);
      EXPECT_TRUE(MKernelTest::SameBits(out, expected)) << BuildName(build) << " count " << count;
      // And useOrder4 = 0 switches pairing off even when the first filter allows it.
      TestChain allowed(4, true, 12), plain(4, false, 12);
      std::vector<double> a = x, ya(x.size()), b = x, yb(x.size());
      RunForm(Form::Double, allowed, a, ya, count, false, 0);
      RunForm(Form::Double, plain, b, yb, count, false, 0);
      EXPECT_TRUE(MKernelTest::SameBits(ya, yb));
    }
  }
}

TEST_F(MFilterMulti, CoefficientChangesBetweenBlocksReachPairsAndSingleStages)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (bool pairs : {false, true})
      for (int count : {7, 300})
      {
        SCOPED_TRACE(testing::Message() << BuildName(build) << (pairs ? " pairs" : "") << " count " << count);
        TestChain chain(5, pairs, 51);
        auto const x = MFilterTest::Doubles(std::size_t(count), 53);
        std::vector<double> data = x, out(x.size());
        // The first block gives the kernel a chance to use the old coefficients and moves the
        // states on; its output is not checked.
        RunForm(Form::Double, chain, data, out, count, false);
        // A glide: the second filter of the first pair and the lone last filter change between blocks.
        chain.filters[1].Initialize(MFilterType::LowPass, 0.0, 2500.0, 48000.0, 1.3);
        // Filter 4 is the last of five, so it runs as a single biquad even when the others are
        // paired.
        chain.filters[4].Initialize(MFilterType::HighShelf, 4.0, 8000.0, 48000.0, 0.7);
        // The reference copies come after both the first block and the change, so they hold the
        // new coefficients together with the states the second block starts from.
        std::vector<MFilter> refFilters = chain.filters;
        std::vector<MFilterState> refStates = chain.states;
        auto const expected = Chain(refFilters, refStates, x, pairs, build != 0, false);
        RunForm(Form::Double, chain, data, out, count, false);
        EXPECT_TRUE(MKernelTest::SameBits(out, expected));
        EXPECT_TRUE(SameStates(chain.states, refStates));
        // In a paired chain the kernel has to clear the mark once it has taken over the new
        // coefficients. Without pairing the flag may stay set, and the check passes either way.
        EXPECT_FALSE(chain.filters[1].Changed && pairs);
      }
  }
}

TEST_F(MFilterMulti, SplitBlocksContinueAcrossCallsAndPaths)
{
  // The fixed seed repeats the same splits on each run. The generator is not restarted between
  // builds, so each of them gets other lengths.
  std::mt19937 rng(5);
  // Zero is a permitted length, so empty calls in the middle of a signal are covered too.
  std::uniform_int_distribution<int> length(0, 300);
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (bool pairs : {false, true})
    {
      SCOPED_TRACE(testing::Message() << BuildName(build) << (pairs ? " pairs" : ""));
      TestChain whole(7, pairs, 21), split(7, pairs, 21);
      auto const x = MFilterTest::Doubles(4000, 23);
      std::vector<double> one(x.size()), parts(x.size());
      MFilterMultiProcessSamplesDoublePtr(whole.filters.data(), whole.states.data(), 7, x.data(), one.data(), 4000, 1);
      for (int at = 0; at < 4000;)
      {
        // The last piece is cut to what remains, so neither buffer is overrun.
        int const n = std::min(4000 - at, length(rng));
        MFilterMultiProcessSamplesDoublePtr(split.filters.data(), split.states.data(), 7, x.data() + at,
                                            parts.data() + at, n, 1);
        at += n;
      }
      // The tolerance follows the loudest output: a peak of 2 allows a difference of 2e-11. Equal
      // bits cannot be asked for, because a random split sends samples through the per-sample form
      // that the whole run takes in blocks.
      double scale = 0;
      for (double v : one)
        scale = std::max(scale, std::fabs(v));
      for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(parts[i], one[i], 1e-11 * scale) << "sample " << i;
    }
  }
}

namespace
{
  // The hook is a lambda without captures, so its counter has to live outside the test body.
  int contractReports = 0;
}

TEST_F(MFilterMulti, UnpreparedPairRunsAsTwoBiquads)
{
  // A broken contract (debug builds report it), handled without allocating on the audio thread.
  contractReports = 0;
  // The old hook is put back at the end. The checks in between are EXPECT and not ASSERT, so a
  // failure does not leave the test before that.
  MDebugCheckHook const previous = MSetDebugCheckHook([](char const*) { ++contractReports; });
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (int count : {7, 8, 300})
    {
      TestChain chain(3, false, 31);
      chain.filters[0].AllowOrder4 = true; // set after preparation: no section exists
      std::vector<MFilter> refFilters = chain.filters;
      std::vector<MFilterState> refStates = chain.states;
      auto const x = MFilterTest::Doubles(std::size_t(count), 37);
      // The reference runs without pairs, although the first filter now asks for them.
      auto const expected = Chain(refFilters, refStates, x, false, build != 0, false);
      std::vector<double> data = x, out(x.size());
      RunForm(Form::Double, chain, data, out, count, false);
      EXPECT_TRUE(MKernelTest::SameBits(out, expected)) << BuildName(build) << " count " << count;
      // The kernel must not build the absent section on its own, as that would allocate while
      // processing.
      EXPECT_EQ(chain.filters[0].Order4, nullptr);
    }
  }
  MSetDebugCheckHook(previous);
  // With debug checks compiled in at least one report has to arrive, and without them none may.
  EXPECT_EQ(contractReports > 0, VH_DEBUG_CHECKS != 0);
}

TEST_F(MFilterMulti, NoAllocationPerBlockAfterSetUp)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP();
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (bool pairs : {false, true})
    {
      TestChain chain(10, pairs, 41);
      auto const x = MFilterTest::Floats(1024, 43);
      std::vector<float> y(x.size());
      // The counter starts only after the chain, its sections and the buffers exist, so their
      // allocations are not counted.
      MAllocationCounter counter;
      // The largest block equals the buffer size, so all the others fit. Together they take the
      // block path, the per-sample form and both in one call.
      for (int block : {1024, 7, 8, 11, 256, 600})
      {
        // A gliding frequency: coefficients change between blocks, sections are recomputed, nothing allocates.
        chain.filters[1].Initialize(MFilterType::LowPass, 0.0, 400.0 + block, 48000.0, 0.7);
        MFilterMultiProcessSamplesPtr(chain.filters.data(), chain.states.data(), 10, x.data(), y.data(), block, 1);
        // The single-filter kernel is held to the same demand. It overwrites the chain's output,
        // which does not matter here since only allocations are checked.
        MFilterProcessSamplesFloatPtr(chain.filters[3], chain.states[3], x.data(), y.data(), block);
      }
      EXPECT_EQ(counter.GetCount(), 0) << BuildName(build) << (pairs ? " pairs" : "");
    }
  }
}

TEST_F(MFilterMulti, UnstableChainsStayWithinTheLimitInEveryBuildAndPath)
{
  for (int build : RunnableBuilds())
  {
    UseBuild(build);
    for (bool pairs : {false, true})
      for (int filterCount : {1, 2, 3, 6})
      {
        std::vector<MFilter> filters(static_cast<std::size_t>(filterCount), MFilterTest::Unstable());
        std::vector<MFilterState> states(static_cast<std::size_t>(filterCount));
        // As in TestChain, the flag must precede the preparation, or no pair sections would exist.
        filters[0].AllowOrder4 = pairs;
        MFilterPrepareOrder4Chain(filters.data(), states.data(), filterCount);
        auto const x = MFilterTest::Floats(601, 47);
        std::vector<float> y(x.size());
        // The states carry over from one count to the next, so after the 601 samples the shorter
        // calls start with large values already in the feedback.
        for (int count : {601, 7, 11, 256, 3})
        {
          MFilterMultiProcessSamplesPtr(filters.data(), states.data(), filterCount, x.data(), y.data(), count, 1);
          // Only `count` samples are looked at, since the rest of the buffer still holds an
          // earlier call's output.
          for (int i = 0; i < count; ++i)
            ASSERT_LE(std::fabs(y[std::size_t(i)]), 1e5f) << BuildName(build) << " count " << count;
          // The limit has to hold for the stored outputs as well, because they feed the next call.
          // Written as <=, the check also fails for not-a-number.
          for (auto const& s : states)
            ASSERT_TRUE(std::fabs(s.Y1) <= 1e5 && std::fabs(s.Y2) <= 1e5);
        }
      }
  }
}
