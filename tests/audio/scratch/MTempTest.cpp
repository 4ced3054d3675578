// Scratch blocks: the size classes, reuse last in first out, the unlimited pool's reuse and growth, and Close.
#include "audio/scratch/MTemp.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
  void CloseAndCheckEmpty()
  {
    MTemp::Close();
    for (MTemp::MPipeline& pipeline : MTemp::Pipelines)
      EXPECT_EQ(pipeline.GetFreeCount(), 0);
    EXPECT_EQ(MTemp::PipelineUnlimited.GetFreeCount(), 0);
  }
}

TEST(MTemp, RequestsTakeTheBlockOfTheirSizeClass)
{
  struct Case
  {
    int Request;
    int SizeClass;
    int Capacity;
  };
  for (Case c : {Case{-5, 0, 256}, Case{0, 0, 256}, Case{2, 0, 256}, Case{256, 0, 256}, Case{257, 1, 1024},
                 Case{1024, 1, 1024}, Case{4097, 3, 16384}, Case{65536, 4, 65536}, Case{65537, -1, 65537}})
  {
    MTemp temp(c.Request);
    EXPECT_EQ(temp.GetBlock()->SizeClass, c.SizeClass) << c.Request;
    EXPECT_EQ(temp.GetBlock()->Capacity, c.Capacity) << c.Request;
    EXPECT_EQ(temp.GetBlock()->Next, nullptr);
  }
  CloseAndCheckEmpty();
}

TEST(MTemp, BlocksAreReusedLastInFirstOut)
{
  MTemp::MBlock* first = MTemp::GetBuffer(100);
  MTemp::MBlock* second = MTemp::GetBuffer(100);
  EXPECT_NE(first, second) << "two blocks held at once are different";
  MTemp::GiveBack(first);
  MTemp::GiveBack(second);
  EXPECT_EQ(MTemp::Pipelines[0].GetFreeCount(), 2);
  EXPECT_EQ(MTemp::GetBuffer(10), second);
  EXPECT_EQ(MTemp::GetBuffer(10), first);
  MTemp::GiveBack(first);
  MTemp::GiveBack(second);
  {
    MTemp temp(64);
    float* a = temp.Take<float>(8);
    float* b = temp.Take<float>(8);
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(MTemp::Pipelines[0].GetFreeCount(), 1);
  }
  EXPECT_EQ(MTemp::Pipelines[0].GetFreeCount(), 2);
  CloseAndCheckEmpty();
}

TEST(MTemp, TheUnlimitedPoolReusesOrGrowsItsLargestBlock)
{
  MTemp::MBlock* large = MTemp::GetBuffer(100000);
  MTemp::MBlock* small = MTemp::GetBuffer(70000);
  MTemp::GiveBack(small);
  MTemp::GiveBack(large); // head: 100,000, then 70,000
  MTemp::MBlock* taken = MTemp::GetBuffer(80000);
  EXPECT_EQ(taken, large);
  EXPECT_EQ(taken->Capacity, 100000) << "returned unchanged, with its larger capacity";
  MTemp::GiveBack(taken);
  MTemp::MBlock* grown = MTemp::GetBuffer(150000);
  EXPECT_EQ(grown, large) << "no block is large enough: the largest is resized";
  EXPECT_EQ(grown->Capacity, 150000);
  grown->Data[149999] = 1;
  MTemp::GiveBack(grown);
  EXPECT_EQ(MTemp::PipelineUnlimited.GetFreeCount(), 2);
  CloseAndCheckEmpty();
}

TEST(MTemp, CloseFreesFreeBlocksOnlyAndTheNextRequestAllocatesAgain)
{
  std::vector<MTemp::MBlock*> blocks;
  for (int size : {1, 300, 2000, 5000, 20000, 70000, 1, 300})
    blocks.push_back(MTemp::GetBuffer(size));
  MTemp held(300);
  for (MTemp::MBlock* block : blocks)
    MTemp::GiveBack(block);
  EXPECT_EQ(MTemp::Pipelines[0].GetFreeCount(), 2);
  EXPECT_EQ(MTemp::Pipelines[1].GetFreeCount(), 2);
  CloseAndCheckEmpty();
  MTemp::MBlock* fresh = MTemp::GetBuffer(1);
  ASSERT_NE(fresh, nullptr);
  fresh->Data[255] = 7; // a live block of its own
  MTemp::GiveBack(fresh);
  EXPECT_EQ(held.GetBlock()->Capacity, 1024) << "a held block is not touched";
  CloseAndCheckEmpty();
}

TEST(MTemp, ReserveMakesTheNextSimultaneousRequestsAllocateNothing)
{
  MTemp::Close();
  MTemp::Reserve(3000, 3);
  EXPECT_EQ(MTemp::Pipelines[2].GetFreeCount(), 3);
  MTemp::Reserve(4096, 2);
  EXPECT_EQ(MTemp::Pipelines[2].GetFreeCount(), 3) << "enough free blocks already";

  // The unlimited pool grows its smaller blocks before it adds new ones.
  MTemp::GiveBack(MTemp::GetBuffer(70000));
  MTemp::Reserve(100000, 2);
  EXPECT_EQ(MTemp::PipelineUnlimited.GetFreeCount(), 2);

  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  {
    MAllocationCounter counter;
    {
      MTemp a(3000), b(100), c(4096);
      MTemp d(100000), e(90000);
      EXPECT_EQ(d.GetBlock()->Capacity, 100000);
      EXPECT_EQ(e.GetBlock()->Capacity, 100000);
      // The class-2 requests (b is class 0 and may allocate) are served by the reserved blocks.
      EXPECT_EQ(a.GetBlock()->SizeClass, 2);
      EXPECT_EQ(c.GetBlock()->SizeClass, 2);
    }
    EXPECT_LE(counter.GetCount(), 2) << "only the class-0 request may allocate (block and data)";
  }
  {
    MAllocationCounter counter;
    {
      MTemp a(3000), b(2000), c(4000);
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  MTemp::Reserve(0, 0); // nothing
  CloseAndCheckEmpty();
}

namespace
{
  /// Takes every free block of the unlimited pool (each serves a request just above 64 KiB).
  std::vector<MTemp::MBlock*> TakeAllUnlimited()
  {
    std::vector<MTemp::MBlock*> taken;
    while (MTemp::PipelineUnlimited.GetFreeCount() > 0)
      taken.push_back(MTemp::GetBuffer(MTemp::LargestSizedRequest + 1));
    return taken;
  }
}

// Reserving counts the free blocks that serve a request without walking them when none can be too small; blocks
// that are too small (a smaller reservation's, a new one given back) still make it grow or add.
TEST(MTemp, RepeatedReservationsOfTheUnlimitedPoolCountItsBlocksBySize)
{
  MTemp::Close();
  struct Step
  {
    int bytes, count;
    std::vector<int> capacities; // of the free blocks afterwards, smallest first
  };
  Step const steps[] = {
      {70000, 2, {70000, 70000}},
      {70000, 1, {70000, 70000}},            // enough already
      {100000, 3, {100000, 100000, 100000}}, // both grown, one added
      {80000, 3, {100000, 100000, 100000}},  // every block serves: nothing changes
      {100000, 4, {100000, 100000, 100000, 100000}},
  };
  for (Step const& step : steps)
  {
    MTemp::Reserve(step.bytes, step.count);
    std::vector<MTemp::MBlock*> taken = TakeAllUnlimited();
    std::vector<int> capacities;
    for (MTemp::MBlock* block : taken)
    {
      capacities.push_back(block->Capacity);
      MTemp::GiveBack(block);
    }
    std::sort(capacities.begin(), capacities.end());
    EXPECT_EQ(capacities, step.capacities) << step.bytes << " x " << step.count;
  }
  {
    MAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
      MTemp::Reserve(90000, 4);
    EXPECT_EQ(counter.GetCount(), 0) << "reserving what is there allocates nothing";
  }

  // A smaller block joins the four (made while they are all held): the next reservation must grow it, not count it.
  std::vector<MTemp::MBlock*> taken = TakeAllUnlimited();
  taken.push_back(MTemp::GetBuffer(66000));
  EXPECT_EQ(taken.back()->Capacity, 66000);
  for (MTemp::MBlock* block : taken)
    MTemp::GiveBack(block);
  MTemp::Reserve(100000, 5);
  {
    std::vector<MTemp::MBlock*> five;
    five.reserve(5);
    MAllocationCounter counter;
    for (int i = 0; i < 5; ++i)
      five.push_back(MTemp::GetBuffer(100000));
    for (MTemp::MBlock* block : five)
    {
      EXPECT_GE(block->Capacity, 100000);
      MTemp::GiveBack(block);
    }
    EXPECT_EQ(counter.GetCount(), 0) << "five requests of the reserved size, none resized or made";
  }
  CloseAndCheckEmpty();
}

// Eight threads take, fill, check and give back blocks of every class at once (ThreadSanitizer runs it): no block is
// ever handed to two holders, and the pools hold no more blocks than were ever held at once.
TEST(MTemp, EightThreadsShareThePools)
{
  MTemp::Close();
  constexpr int Threads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([t, &failures] {
      static constexpr int Sizes[] = {16, 300, 2000, 9000, 40000, 70000, 120000};
      for (int i = 0; i < 400; ++i)
      {
        int size = Sizes[(i + t) % 7];
        int other = Sizes[(i * 3 + t) % 7];
        MTemp a(size);
        MTemp b(other);
        auto pattern = static_cast<unsigned char>(t * 16 + (i & 15));
        std::memset(a.GetBlock()->Data, pattern, static_cast<std::size_t>(size));
        std::memset(b.GetBlock()->Data, pattern ^ 0xFF, static_cast<std::size_t>(other));
        std::this_thread::yield();
        for (int k = 0; k < size; k += 61)
          if (a.GetBlock()->Data[k] != pattern)
            failures.fetch_add(1);
        for (int k = 0; k < other; k += 61)
          if (b.GetBlock()->Data[k] != (pattern ^ 0xFF))
            failures.fetch_add(1);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0) << "a block was shared by two holders";
  int total = MTemp::PipelineUnlimited.GetFreeCount();
  for (MTemp::MPipeline& pipeline : MTemp::Pipelines)
  {
    EXPECT_LE(pipeline.GetFreeCount(), 2 * Threads);
    total += pipeline.GetFreeCount();
  }
  EXPECT_LE(MTemp::PipelineUnlimited.GetFreeCount(), 2 * Threads);
  EXPECT_GE(total, 2);
  CloseAndCheckEmpty();
}
