// The global generator: glibc's jrand48 runs the same 48-bit recurrence and is the oracle for every draw; threads
// drawing at once each take a distinct step of the one sequence.
#include "kernel/system/MRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
  // glibc's generator seeded with the same 48-bit state; seed48 also restores the standard multiplier and addend.
  struct Oracle
  {
    unsigned short state[3];

    explicit Oracle(std::uint64_t seed)
    {
      state[0] = static_cast<unsigned short>(seed);
      state[1] = static_cast<unsigned short>(seed >> 16);
      state[2] = static_cast<unsigned short>(seed >> 32);
      unsigned short copy[3] = {state[0], state[1], state[2]};
      seed48(copy);
    }
    unsigned Next() { return static_cast<unsigned>(jrand48(state)); }
  };
} // namespace

TEST(MRandomTest, GlobalDrawsMatchGlibcJrand48)
{
  for (std::uint64_t seed : {0x0ull, 0x1234ABCD330Eull, 0xFFFFFFFFFFFFull, 0x5DEECE66Dull})
  {
    MRand::ScopedState scoped(MRand::Global, seed);
    Oracle oracle(seed);
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(MRand::Global.Next(), oracle.Next()) << "seed " << seed << " draw " << i;
  }
}

TEST(MRandomTest, ScopedStateRestoresTheSequence)
{
  std::uint64_t before = MRand::Global.GetState();
  {
    MRand::ScopedState scoped(MRand::Global, 0x1000000000001ull); // only the low 48 bits count
    EXPECT_EQ(MRand::Global.GetState(), 1u);
    MRand::Global.Next();
  }
  EXPECT_EQ(MRand::Global.GetState(), before);
  EXPECT_EQ(MRand::Step(1), (0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull);
}

// Eight threads draw from the global generator at once. Each step of the sequence must be taken exactly once: the
// draws, sorted, are the first 8 x 20000 draws of the sequence, sorted. A racy read-modify-write repeats or skips
// steps. ThreadSanitizer runs this test as well.
TEST(MRandomTest, ThreadsDrawDistinctStepsOfOneSequence)
{
  constexpr int Threads = 8;
  constexpr int Draws = 20000;
  MRand::ScopedState scoped(MRand::Global, 0xC0FFEE);
  std::vector<std::vector<unsigned>> drawn(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&drawn, t]
    {
      drawn[t].reserve(Draws);
      for (int i = 0; i < Draws; ++i)
        drawn[t].push_back(MRand::Global.Next());
    });
  for (std::thread& thread : threads)
    thread.join();

  std::vector<unsigned> all;
  for (auto const& list : drawn)
    all.insert(all.end(), list.begin(), list.end());
  Oracle oracle(0xC0FFEE);
  std::vector<unsigned> expected;
  for (int i = 0; i < Threads * Draws; ++i)
    expected.push_back(oracle.Next());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);

  Oracle after(0xC0FFEE);
  for (int i = 0; i < Threads * Draws; ++i)
    after.Next();
  EXPECT_EQ(MRand::Global.Next(), after.Next()); // the state ends exactly that many steps on
}
