// Racing first calls under ThreadSanitizer. The program is built with -fsanitize=thread, which no other sanitizer may
// share, so it carries no kernel family: a stand-in kernel goes through the same generated selector and pointer as
// every kernel, and the level query races its first detection too. Exit code 0 when every caller got its result and
// the pointer ended at the level's build; ThreadSanitizer fails the run on any data race.
#include "audio/kernels/MKernelSelectors.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

// Each build returns its own tag, so a caller can tell which build served it.
int RaceKernel_Default(int const* in, int count) { return 1000 + in[0] * count; }
int RaceKernel_AVX2(int const* in, int count) { return 2000 + in[0] * count; }
int RaceKernel_AVX512(int const* in, int count) { return 3000 + in[0] * count; }
int RaceKernel_Dispatch(int const* in, int count);
MKERNEL_DEFINE_SELECTOR(RaceKernel, int, (int const* in, int count), (in, count))

namespace
{
  int failures = 0;

  void Fail(char const* what, int level, int round)
  {
    std::printf("level %d, round %d: %s\n", level, round, what);
    ++failures;
  }

  /// Threads released together each make the first call; all must get the level's build's result.
  void RaceOnce(int round)
  {
    constexpr int threadCount = 8;
    int const input = 7;
    RaceKernelPtr.Set(&RaceKernel_Dispatch);
    std::atomic<int> waiting{threadCount};
    std::vector<int> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1, std::memory_order_relaxed);
        while (waiting.load(std::memory_order_relaxed) > 0)
        {
        }
        results[t] = RaceKernelPtr(&input, t + 1);
      });
    for (auto& th : threads)
      th.join();
    int const level = MSystemInformationBase::GetInstructionSet();
    int const expectedTag = level > 8 ? 3000 : level == 8 ? 2000 : 1000;
    for (int t = 0; t < threadCount; ++t)
      if (results[t] != expectedTag + input * (t + 1))
        Fail("a caller got another build's result", level, round);
    auto expectedBuild = level > 8 ? &RaceKernel_AVX512 : level == 8 ? &RaceKernel_AVX2 : &RaceKernel_Default;
    if (RaceKernelPtr.Get() != expectedBuild)
      Fail("the pointer does not hold the level's build", level, round);
  }
}

int main()
{
  // First round unforced: the level query detects for the first time while the threads race.
  RaceOnce(0);
  for (int level : {7, 8, 9})
  {
    if (!MSystemInformationBase::ForceInstructionSetForTesting(level))
      continue;
    for (int round = 1; round <= 20; ++round)
      RaceOnce(round);
  }
  std::printf("%s\n", failures == 0 ? "racing first calls: all correct" : "racing first calls: FAILED");
  return failures == 0 ? 0 : 1;
}
