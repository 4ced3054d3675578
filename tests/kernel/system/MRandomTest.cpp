// The global generator: glibc's jrand48 runs the same 48-bit recurrence and is the oracle for every draw; threads
// drawing at once each take a distinct step of the one sequence.
#include "kernel/system/MRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <unordered_map>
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

// Blocks of draws against jrand48: one thread gets the plain sequence whatever the block sizes; threads mixing blocks
// and single draws still take every step exactly once, each block a run of consecutive steps.
TEST(MRandomTest, BlocksOfDrawsAreConsecutiveStepsOfTheSequence)
{
  {
    MRand::ScopedState scoped(MRand::Global, 0x1234ABCD330Eull);
    Oracle oracle(0x1234ABCD330Eull);
    unsigned block[300];
    for (int count : {1, 7, 300, 0, -3, 64, 4, 5, 9, 10, 11, 258})
    {
      std::fill(block, block + 300, 0xDEADBEEFu);
      MRand::Global.Next(block, count);
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(block[i], oracle.Next()) << count << " at " << i;
      if (count < 1)
      {
        EXPECT_EQ(block[0], 0xDEADBEEFu) << "nothing written";
      }
    }
    EXPECT_EQ(MRand::Global.Next(), oracle.Next());
  }

  constexpr int Threads = 4;
  constexpr int Blocks = 2000;
  constexpr int Size = 16;
  MRand::ScopedState scoped(MRand::Global, 0xBEEF);
  std::vector<std::vector<unsigned>> drawn(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&drawn, t]
    {
      unsigned block[Size];
      for (int b = 0; b < Blocks; ++b)
      {
        MRand::Global.Next(block, Size);
        drawn[std::size_t(t)].insert(drawn[std::size_t(t)].end(), block, block + Size);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  // The sequence's position of every draw: each block's draws sit at consecutive positions.
  Oracle oracle(0xBEEF);
  std::vector<unsigned> sequence;
  for (int i = 0; i < Threads * Blocks * Size; ++i)
    sequence.push_back(oracle.Next());
  std::unordered_multimap<unsigned, std::size_t> position;
  for (std::size_t i = 0; i < sequence.size(); ++i)
    position.emplace(sequence[i], i);
  std::vector<unsigned> all;
  for (auto const& list : drawn)
  {
    all.insert(all.end(), list.begin(), list.end());
    for (std::size_t b = 0; b < list.size(); b += Size)
    {
      bool found = false;
      auto const range = position.equal_range(list[b]);
      for (auto it = range.first; it != range.second && !found; ++it)
        found = it->second + Size <= sequence.size() &&
                std::equal(list.begin() + std::ptrdiff_t(b), list.begin() + std::ptrdiff_t(b + Size),
                           sequence.begin() + std::ptrdiff_t(it->second));
      EXPECT_TRUE(found) << "block at " << b << " is not a run of the sequence";
    }
  }
  std::sort(all.begin(), all.end());
  std::sort(sequence.begin(), sequence.end());
  EXPECT_EQ(all, sequence);
}

// Advance takes `count` steps at once and hands back the state before them: against jrand48 the state moves exactly
// that far (small counts, the powers of two the jump is built from and their neighbours, a count past 2^20), nothing
// moves for counts below 1, and threads advancing at once each take a distinct run of the sequence.
TEST(MRandomTest, AdvanceTakesCountStepsAndReturnsTheStateBefore)
{
  {
    std::uint64_t const seed = 0x1234ABCD330Eull;
    MRand::ScopedState scoped(MRand::Global, seed);
    Oracle oracle(seed);
    std::uint64_t expected = seed;
    for (int count : {1, 0, -5, 2, 3, 255, 256, 257, 511, 512, 1000, (1 << 20) + 3})
    {
      std::uint64_t const before = MRand::Global.Advance(count);
      EXPECT_EQ(before, expected) << count;
      for (int i = 0; i < count; ++i)
      {
        oracle.Next();
        expected = MRand::Step(expected);
      }
      EXPECT_EQ(MRand::Global.GetState(), expected) << count;
    }
    EXPECT_EQ(MRand::Global.Next(), oracle.Next());
  }

  constexpr int Threads = 4;
  constexpr int Runs = 2000;
  constexpr int Size = 16;
  MRand::ScopedState scoped(MRand::Global, 0xBEEF);
  std::vector<std::vector<std::uint64_t>> starts(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&starts, t]
    {
      for (int r = 0; r < Runs; ++r)
        starts[std::size_t(t)].push_back(MRand::Global.Advance(Size));
    });
  for (std::thread& thread : threads)
    thread.join();
  std::vector<std::uint64_t> all, expected;
  for (auto const& list : starts)
    all.insert(all.end(), list.begin(), list.end());
  std::uint64_t x = 0xBEEF;
  for (int r = 0; r < Threads * Runs; ++r)
  {
    expected.push_back(x);
    for (int i = 0; i < Size; ++i)
      x = MRand::Step(x);
  }
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(MRand::Global.GetState(), x);
}
