// Scratch blocks: the size classes, reuse last in first out, the unlimited pool's reuse and growth, and Close.
#include "audio/MTemp.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  // The pools are static and shared by all tests, so each test ends with empty free lists for the
  // next one.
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
  // Capacities grow by four per class, 256 · 4^class: 257 goes to 1024 and 4097 skips 4096 for
  // 16384. Above 65536 the class is −1 and a new block gets exactly the requested size.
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
  // GiveBack puts a block at the head of its list, so the one returned last is taken first.
  EXPECT_EQ(MTemp::GetBuffer(10), second);
  EXPECT_EQ(MTemp::GetBuffer(10), first);
  MTemp::GiveBack(first);
  MTemp::GiveBack(second);
  {
    MTemp temp(64);
    float* a = temp.Take<float>(8);
    float* b = temp.Take<float>(8);
    EXPECT_EQ(b - a, 8);
    // One of the two free blocks is held by temp and goes back at the end of this scope.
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
  // Only the block of 100,000 can hold 80,000.
  MTemp::MBlock* taken = MTemp::GetBuffer(80000);
  EXPECT_EQ(taken, large);
  EXPECT_EQ(taken->Capacity, 100000) << "returned unchanged, with its larger capacity";
  MTemp::GiveBack(taken);
  MTemp::MBlock* grown = MTemp::GetBuffer(150000);
  EXPECT_EQ(grown, large) << "no block is large enough: the largest is resized";
  EXPECT_EQ(grown->Capacity, 150000);
  // Writing the last element shows that the storage grew along with the stated capacity.
  grown->Data[149999] = 1;
  MTemp::GiveBack(grown);
  EXPECT_EQ(MTemp::PipelineUnlimited.GetFreeCount(), 2);
  CloseAndCheckEmpty();
}

TEST(MTemp, CloseFreesFreeBlocksOnlyAndTheNextRequestAllocatesAgain)
{
  std::vector<MTemp::MBlock*> blocks;
  // One block for each of the five classes and the unlimited pool, then a second one for classes 0
  // and 1.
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
  // The request for 1 still gets 256 elements, so index 255 is the last valid one.
  fresh->Data[255] = 7; // a live block of its own
  MTemp::GiveBack(fresh);
  EXPECT_EQ(held.GetBlock()->Capacity, 1024) << "a held block is not touched";
  CloseAndCheckEmpty();
}
