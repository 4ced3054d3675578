// The heap blocks of strings: pooled size classes and the C heap, growth across classes, blocks shared and freed by
// several threads, strings of static initialisers and destructors and of threads that ended, memory handed back.
#include "kernel/strings/MString.h"
#include "support/MAllocationCounter.h"
#include "support/MSanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


namespace
{
  // Characters that tell their position and the text they belong to, so that a block mixed up with another one
  // or copied short shows.
  MChar CharacterAt(int seed, int i)
  {
    return MChar(static_cast<unsigned short>(0x100 + (seed * 131 + i * 7) % 0xD000));
  }

  template<int N = 60>
  MStringT<N> Made(int seed, int length)
  {
    std::vector<MChar> chars(std::size_t(length) + 1);
    for (int i = 0; i < length; ++i)
      chars[std::size_t(i)] = CharacterAt(seed, i);
    return MStringT<N>(chars.data(), length);
  }

  template<int N>
  bool Holds(MStringT<N> const& s, int seed, int length)
  {
    if (s.GetLength() != length || s[length].Code != 0)
      return false;
    for (int i = 0; i < length; ++i)
      if (s[i] != CharacterAt(seed, i))
        return false;
    return true;
  }

  template<class F>
  void OnThread(F&& work)
  {
    std::thread thread(std::forward<F>(work));
    thread.join();
  }

  // ---- Static initialisers and destructors ------------------------------------------------------------------------

  // Made before main, freed after it (after the main thread's pool lists were handed over): every class, a copy
  // shared with a block of a thread that ended before main, and blocks made in the destructor itself.
  struct StaticStrings
  {
    std::vector<MStringT<4>> Kept;
    MString FromThread;

    StaticStrings()
    {
      for (int length : {4, 11, 27, 59, 123, 251, 507})
        Kept.push_back(Made<4>(length, length));
      std::thread([this] { FromThread = Made(7, 200); }).join();
    }

    ~StaticStrings()
    {
      bool whole = Holds(FromThread, 7, 200);
      for (MStringT<4> const& s : Kept)
        whole = whole && Holds(s, s.GetLength(), s.GetLength());
      Kept.clear();
      for (int round = 0; round < 3; ++round)
      {
        std::vector<MStringT<4>> late;
        for (int length = 4; length < 300; length += 5)
          late.push_back(Made<4>(length, length));
        for (MStringT<4> const& s : late)
          whole = whole && Holds(s, s.GetLength(), s.GetLength());
      }
      if (!whole)
      {
        std::fputs("a string of the static destructor lost its text\n", stderr);
        std::_Exit(1);
      }
    }
  };
  StaticStrings Statics;
}

// ---- One thread ------------------------------------------------------------------------------------------------------

TEST(MStringBlocks, EveryBlockSizeHoldsItsTextAndIsSharedByCopies)
{
  struct Case
  {
    int length;
    int blockSize;
  };
  // Lengths at both ends of each class of MStringT<4>: inline, each pooled class, the C heap past 512 bytes.
  Case const cases[] = {{3, 0},     {4, 32},    {11, 32},    {12, 64},     {27, 64},    {28, 128},
                        {59, 128},  {60, 256},  {123, 256},  {124, 512},   {251, 512},  {252, 1024},
                        {507, 1024}, {508, 2048}, {5000, 16384}};
  for (Case const& c : cases)
  {
    MStringT<4> s = Made<4>(c.length, c.length);
    ASSERT_TRUE(Holds(s, c.length, c.length)) << c.length;
    EXPECT_EQ(s.GetHeapBlockSize(), c.blockSize) << c.length;
    if (c.blockSize == 0)
      continue;
    MStringT<4> copy(s);
    EXPECT_EQ(s.GetReferenceCount(), 2) << c.length;
    copy.PrepareToModifyAndResize(c.length); // the copy gets a block of its own; the original keeps its text
    copy.GetWritableBuffer()[0] = MChar('!');
    EXPECT_TRUE(Holds(s, c.length, c.length)) << c.length;
    EXPECT_EQ(copy[0].Code, '!');
    EXPECT_EQ(copy.GetHeapBlockSize(), c.blockSize) << c.length;
    EXPECT_EQ(s.GetReferenceCount(), 1) << c.length;
  }
  // Many blocks of each size at once: none overlaps another.
  std::vector<MStringT<4>> many;
  for (int i = 0; i < 3000; ++i)
    many.push_back(Made<4>(i, 4 + i % 300));
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(Holds(many[std::size_t(i)], i, 4 + i % 300)) << i;
}

TEST(MStringBlocks, GrowthAcrossClassesKeepsTheText)
{
  // One character at a time from inline storage through every pooled class into the C heap, and within it.
  MStringT<4> grown;
  std::vector<int> sizes;
  for (int length = 1; length <= 1200; ++length)
  {
    grown << CharacterAt(9, length - 1);
    ASSERT_TRUE(Holds(grown, 9, length)) << length;
    if (sizes.empty() || sizes.back() != grown.GetHeapBlockSize())
      sizes.push_back(grown.GetHeapBlockSize());
  }
  EXPECT_EQ(sizes, (std::vector<int>{0, 32, 64, 128, 256, 512, 1024, 2048, 4096}));

  // Growth of a text that another string shares leaves the other untouched.
  MStringT<4> shared = Made<4>(3, 100);
  MStringT<4> other(shared);
  shared << Made(4, 400);
  EXPECT_TRUE(Holds(other, 3, 100));
  EXPECT_EQ(shared.GetLength(), 500);
  EXPECT_EQ(shared[100], CharacterAt(4, 0));
  EXPECT_EQ(shared[499], CharacterAt(4, 399));
}

TEST(MStringBlocks, PooledBlocksCountAsAllocations)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook in this build";
  // Paths that must not allocate (the audio thread's) are checked with this counter: a block from a pool, which
  // calls no heap function, still counts.
  MString source = Made(1, 100);
  (void)MString(source.GetBuffer(), 100); // room in this thread's slab: no new slab below
  MAllocationCounter counter;
  MString s(source.GetBuffer(), 100);
  EXPECT_EQ(counter.GetCount(), 1);
  EXPECT_EQ(counter.GetLargest(), s.GetHeapBlockSize());
}

#ifdef VH_TEST_ASAN
TEST(MStringBlocksDeathTest, AFreedPooledBlockStaysPoisoned)
{
  // The pools keep freed blocks for reuse; the address sanitizer must still see them as freed.
  MString source = Made(2, 100);
  EXPECT_DEATH(
    {
      MChar const* chars;
      {
        MString s(source.GetBuffer(), 100);
        chars = s.GetBuffer();
      }
      std::printf("%d\n", int(chars[10].Code));
    },
    "use-after-poison");
}
#endif

// ---- Threads ---------------------------------------------------------------------------------------------------------

TEST(MStringBlocksThreads, CopiesSharedAcrossThreadsAreFreedByOthers)
{
  // Each maker thread makes texts of every class and hands copies to a reader of another thread; the maker lets go
  // of its own, the readers check and free theirs: the last release of most blocks happens on a thread other than
  // the one whose slab holds them.
  constexpr int Threads = 4;
  constexpr int PerThread = 3000;
  struct Handed
  {
    std::mutex lock;
    std::vector<std::pair<int, MString>> strings;
  };
  std::vector<Handed> handed(Threads);
  std::atomic<int> bad{0};
  std::atomic<int> makersDone{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
  {
    threads.emplace_back([&, t] {
      std::vector<MString> own;
      for (int i = 0; i < PerThread; ++i)
      {
        int seed = t * PerThread + i;
        own.push_back(Made(seed, 60 + seed % 200));
        std::lock_guard<std::mutex> hold(handed[std::size_t((t + 1) % Threads)].lock);
        handed[std::size_t((t + 1) % Threads)].strings.emplace_back(seed, own.back());
      }
      own.clear(); // the readers may still hold copies
      makersDone.fetch_add(1);
    });
    threads.emplace_back([&, t] {
      for (;;)
      {
        bool last = makersDone.load() == Threads;
        std::vector<std::pair<int, MString>> taken;
        {
          std::lock_guard<std::mutex> hold(handed[std::size_t(t)].lock);
          taken.swap(handed[std::size_t(t)].strings);
        }
        for (auto& [seed, text] : taken)
        {
          if (!Holds(text, seed, 60 + seed % 200))
            bad.fetch_add(1);
          MString again(text); // shared once more, then both released here
          again.UpperCase();   // a private block of this thread
        }
        if (last && taken.empty())
          break;
        std::this_thread::yield();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(bad.load(), 0);
  for (Handed& h : handed)
    EXPECT_TRUE(h.strings.empty());
#ifdef VH_TEST_ASAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(MStringBlocksThreads, StringsOutliveTheirThreadsAndThreadExit)
{
  // Blocks of a thread that ended are read, copied and freed here; a thread's last strings are freed and new ones
  // made while its thread-local objects go away, after its pool lists were handed over.
  std::vector<MStringT<4>> left;
  OnThread([&] {
    for (int i = 0; i < 2000; ++i)
      left.push_back(Made<4>(i, 4 + i % 500));
  });
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(Holds(left[std::size_t(i)], i, 4 + i % 500)) << i;
  std::vector<MStringT<4>> copies(left.begin(), left.begin() + 1000);
  left.clear();
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(Holds(copies[std::size_t(i)], i, 4 + i % 500)) << i;
  copies.clear();

  struct AtThreadExit
  {
    std::vector<MString> strings;
    std::atomic<int>* bad = nullptr;
    ~AtThreadExit()
    {
      strings.clear();
      for (int i = 0; i < 300; ++i)
      {
        MString late = Made(i, 60 + i);
        late << Made(i, 300); // grows across classes past the thread's end
        if (!Holds(MString(late.GetSubString(0, 60 + i)), i, 60 + i))
          bad->fetch_add(1);
        strings.push_back(late);
      }
      strings.clear();
    }
  };
  std::atomic<int> bad{0};
  OnThread([&] {
    // Made before the thread's first string, so destroyed after the pools' end-of-thread hand-over.
    thread_local AtThreadExit atExit;
    atExit.bad = &bad;
    for (int i = 0; i < 500; ++i)
      atExit.strings.push_back(Made(i, 60 + i % 400));
  });
  EXPECT_EQ(bad.load(), 0);
}

TEST(MStringBlocksThreads, MemoryPastTheBoundGoesBack)
{
  // One thread fills every pooled class with far more than the pools keep, then frees it all: what stays held,
  // on the thread and after its end, is bounded whatever the peak was.
  long long before = MStringDetail::GetPooledBytes();
  long long peak = 0;
  long long keptByThread = 0;
  OnThread([&] {
    std::vector<MStringT<4>> strings;
    for (int round = 0; round < 5; ++round)
      for (int i = 0; i < 20000; ++i)
        strings.push_back(Made<4>(i, 4 + (i % 5 == 0 ? 0 : 8 << (i % 5)) + i % 5)); // 32 to 512 bytes
    peak = MStringDetail::GetPooledBytes() - before;
    strings.clear();
    keptByThread = MStringDetail::GetPooledBytes() - before;
  });
  long long keptAfterEnd = MStringDetail::GetPooledBytes() - before;
  EXPECT_GT(peak, 16ll << 20);
  EXPECT_LE(keptByThread, 1ll << 20); // all classes together
  EXPECT_LE(keptAfterEnd, 2ll << 20);  // the shared lists of empty slabs
  // Another thread takes the shared slabs before the heap.
  OnThread([&] {
    std::vector<MStringT<4>> strings;
    for (int i = 0; i < 2000; ++i)
      strings.push_back(Made<4>(i, 20));
    EXPECT_LE(MStringDetail::GetPooledBytes() - before, keptAfterEnd);
  });
}
