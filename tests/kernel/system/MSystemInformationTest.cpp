/*
 * Derives the expected instruction-set level a second time from the flags in /proc/cpuinfo and
 * compares it with the detected one. Threads asking at once have to get the same answer, and
 * forcing a level has to fail when it is out of range or above the detected one. A forced level
 * changes what later queries return, so the override test ends by forcing the detected level
 * again.
 */
#include "kernel/system/MSystemInformation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // The kernel's view of the processor, read independently of CPUID.
  std::set<std::string> CpuinfoFlags()
  {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("flags", 0) == 0)
      {
        std::istringstream words(line.substr(line.find(':') + 1));
        return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
      }
    // An empty set stands for no file or no flags line, and the caller then skips its test.
    return {};
  }
}

TEST(MSystemInformation, DetectedLevelAgreesWithKernelFlags)
{
  auto flags = CpuinfoFlags();
  if (flags.empty())
    GTEST_SKIP() << "no /proc/cpuinfo";
  auto has = [&](char const* f) { return flags.count(f) != 0; };
  int expected = 0;
  if (has("fpu") && has("cmov") && has("mmx") && has("fxsr") && has("sse"))
  {
    expected = 1;
    // The loop stops at the first missing flag, so a gap hides what lies above it: sse2 and pni
    // without ssse3 give 1 + 2 = 3 even if sse4_1 is listed. The kernel lists SSE3 as pni.
    char const* ladder[] = {"sse2", "pni", "ssse3", "sse4_1"};
    for (char const* f : ladder)
      if (has(f))
        ++expected;
      else
        break;
    if (expected == 5 && has("sse4_2") && has("popcnt"))
      expected = 6;
    // The kernel lists avx only when it enables the AVX state, and avx512f only with the AVX-512 state.
    if (expected == 6 && has("avx"))
      expected = 7;
    if (expected == 7 && has("avx2") && has("fma"))
      expected = 8;
    if (expected == 8 && has("avx512f"))
      expected = 9;
  }
  EXPECT_EQ(MSystemInformationBase::GetDetectedInstructionSet(), expected);
}

TEST(MSystemInformation, ConcurrentFirstQueriesAgree)
{
  // The levels run from 0 to 9, so a slot still holding -2 shows up as a mismatch.
  std::vector<int> seen(8, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { seen[t] = MSystemInformationBase::GetDetectedInstructionSet(); });
  for (auto& th : threads)
    th.join();
  for (int level : seen)
    EXPECT_EQ(level, MSystemInformationBase::GetDetectedInstructionSet());
}

TEST(MSystemInformation, TestOverrideRefusesWhatTheProcessorCannotRun)
{
  int detected = MSystemInformationBase::GetDetectedInstructionSet();
  int before = MSystemInformationBase::GetInstructionSet();
  EXPECT_FALSE(MSystemInformationBase::ForceInstructionSetForTesting(-1));
  EXPECT_FALSE(MSystemInformationBase::ForceInstructionSetForTesting(10));
  if (detected < 9)
  {
    EXPECT_FALSE(MSystemInformationBase::ForceInstructionSetForTesting(detected + 1));
  }
  EXPECT_EQ(MSystemInformationBase::GetInstructionSet(), before);

  ASSERT_TRUE(MSystemInformationBase::ForceInstructionSetForTesting(detected >= 7 ? 7 : detected));
  EXPECT_EQ(MSystemInformationBase::GetInstructionSet(), detected >= 7 ? 7 : detected);
  ASSERT_TRUE(MSystemInformationBase::ForceInstructionSetForTesting(detected));
  EXPECT_EQ(MSystemInformationBase::GetInstructionSet(), detected);
}

TEST(MSystemInformation, CpuCountIsTheHardwareConcurrency)
{
  // The standard allows 0 here when the number is unknown; the count must then be 1.
  unsigned n = std::thread::hardware_concurrency();
  EXPECT_EQ(MSystemInformation::GetCPUCount(), n == 0 ? 1 : static_cast<int>(n));
}
