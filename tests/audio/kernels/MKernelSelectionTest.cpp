/*
 * Checks how a kernel pointer moves from its selector to one build. The tests that need a first
 * call reset all pointers, call through one of them and compare what it then holds with the build
 * that the instruction-set level picks. The pointers are shared by the whole program, so the reset
 * must come before the call: an earlier test may have left a build in place. Other tests run the
 * builds directly or check the level itself.
 */
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // Uses the level in force, not the detected one, so it also holds under a forced level: 7 gives
  // the default build, 8 AVX2 and 9 AVX512.
  MKernelTesting::AnyFunction ExpectedBuild(MKernelTesting::Entry const& e)
  {
    int level = MSystemInformationBase::GetInstructionSet();
    return level > 8 ? e.avx512Build : level == 8 ? e.avx2Build : e.defaultBuild;
  }

  // Null when no entry has exactly this stem, so a caller that dereferences the result at once
  // must name a listed kernel.
  MKernelTesting::Entry const* Find(char const* stem)
  {
    int count = 0;
    MKernelTesting::Entry const* entries = MKernelTesting::Entries(count);
    for (int i = 0; i < count; ++i)
      if (std::strcmp(entries[i].stem, stem) == 0)
        return &entries[i];
    return nullptr;
  }
}

TEST(MKernelSelection, EveryPointerStartsAtItsSelectorAndBuildsAreDistinct)
{
  MKernelTesting::ResetAllPointers();
  int count = 0;
  MKernelTesting::Entry const* entries = MKernelTesting::Entries(count);
  // An empty table would skip the loop and pass without checking anything.
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i)
  {
    SCOPED_TRACE(entries[i].stem);
    EXPECT_EQ(entries[i].current(), entries[i].dispatch);
    EXPECT_NE(entries[i].defaultBuild, entries[i].avx2Build);
    EXPECT_NE(entries[i].avx2Build, entries[i].avx512Build);
  }
}

TEST(MKernelSelection, FirstCallSelectsByLevelAndReturnsTheResult)
{
  MKernelTesting::ResetAllPointers();
  auto const* e = Find("MArray_IsAboveThresholdAbs_Float");
  ASSERT_NE(e, nullptr);
  float const data[] = {0.0f, -0.5f, 0.25f};
  // The result of the first call comes back through the selector.
  EXPECT_TRUE(MArray_IsAboveThresholdAbs_FloatPtr(data, 3, 0.5f));
  EXPECT_EQ(e->current(), ExpectedBuild(*e));
  // The largest magnitude is 0.5, so a threshold of 0.5 is met and 0.6 is not. This call uses the
  // build the first one installed.
  EXPECT_FALSE(MArray_IsAboveThresholdAbs_FloatPtr(data, 3, 0.6f));
}

TEST(MKernelSelection, SecondCallDoesNotReachTheSelector)
{
  MKernelTesting::ResetAllPointers();
  float data[] = {1.0f};
  MArray_NegI_FloatPtr(data, 1);
  // Plant another build: had the selector run again, it would put the level's build back.
  auto planted = ExpectedBuild(*Find("MArray_NegI_Float")) == reinterpret_cast<MKernelTesting::AnyFunction>(
                                                                   &MArray_NegI_Float_Default)
                   ? &MArray_NegI_Float_AVX512
                   : &MArray_NegI_Float_Default;
  // The AVX512 build is planted when the level picks the default one, which a forced level can do
  // on any processor, so ask whether this one can run it.
  if (planted != &MArray_NegI_Float_Default && !MKernelTest::Required(8))
    GTEST_SKIP();
  MArray_NegI_FloatPtr.Set(planted);
  MArray_NegI_FloatPtr(data, 1);
  EXPECT_EQ(MArray_NegI_FloatPtr.Get(), planted);
  // Two negations, 1 to -1 to 1, show that the planted build also did its work.
  EXPECT_EQ(data[0], 1.0f);
}

TEST(MKernelSelection, RacingFirstCallsAllComputeAndAgree)
{
  for (int round = 0; round < 20; ++round)
  {
    MKernelTesting::ResetAllPointers();
    constexpr int threadCount = 12;
    std::atomic<int> waiting{threadCount};
    // The kernel writes in place, so each thread needs its own array.
    std::vector<std::vector<float>> data(threadCount, std::vector<float>(100, 2.0f));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
        // Spinning until the last thread has counted itself in makes the first calls overlap.
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
        {
        }
        MArray_NegI_FloatPtr(data[t].data(), static_cast<int>(data[t].size()));
      });
    for (auto& th : threads)
      th.join();
    for (auto const& d : data)
      for (float x : d)
        ASSERT_EQ(x, -2.0f);
    EXPECT_EQ(reinterpret_cast<MKernelTesting::AnyFunction>(MArray_NegI_FloatPtr.Get()),
              ExpectedBuild(*Find("MArray_NegI_Float")));
  }
}

TEST(MKernelSelection, NegIFlipsOnlyTheSignBitInEveryBuild)
{
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_NegI_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    for (int count : {0, 1, 7, 8, 9, 31, 32, 33, 65})
    {
      // One element beyond the count serves as guard; with count 0 it is the only one.
      std::vector<float> v(count + 1);
      for (int i = 0; i <= count; ++i)
        v[i] = (i % 3 == 0) ? 0.0f : (i % 3 == 1 ? -0.0f : float(i) * 0.5f);
      std::vector<float> expected = v;
      for (int i = 0; i < count; ++i)
        expected[i] = -expected[i];
      build.function(v.data(), count);
      // Bitwise comparison: 0 must become -0 and -0 must become 0; the guard element stays.
      EXPECT_EQ(std::memcmp(v.data(), expected.data(), v.size() * sizeof(float)), 0) << "count " << count;
    }
  }
}

TEST(MKernelSelection, RacingFirstCallsOfAKernelWithAResultAllGetIt)
{
  for (int round = 0; round < 20; ++round)
  {
    MKernelTesting::ResetAllPointers();
    constexpr int threadCount = 12;
    std::atomic<int> waiting{threadCount};
    std::vector<float> data(64, 0.0f);
    data[40] = -0.5f;
    // -1 is neither expected answer, so a result never written fails.
    std::vector<int> results(threadCount, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
        {
        }
        // Odd threads ask below the hit, even ones above it: each must get its own answer back through the selector.
        results[t] = MArray_IsAboveThresholdAbs_FloatPtr(data.data(), 64, t % 2 ? 0.5f : 0.75f);
      });
    for (auto& th : threads)
      th.join();
    for (int t = 0; t < threadCount; ++t)
      EXPECT_EQ(results[t], t % 2 ? 1 : 0) << "thread " << t;
    EXPECT_EQ(reinterpret_cast<MKernelTesting::AnyFunction>(MArray_IsAboveThresholdAbs_FloatPtr.Get()),
              ExpectedBuild(*Find("MArray_IsAboveThresholdAbs_Float")));
  }
}

// ExpectedBuild follows whatever level is in force, so without this check a run at the wrong level
// would still pass the tests above.
TEST(MKernelSelection, TheTestMainForcesTheLevelCTestAsksFor)
{
  char const* requested = std::getenv("MTEST_KERNEL_LEVEL");
  if (!requested)
    GTEST_SKIP() << "run without a forced level";
  EXPECT_EQ(MSystemInformationBase::GetInstructionSet(), std::atoi(requested));
}
