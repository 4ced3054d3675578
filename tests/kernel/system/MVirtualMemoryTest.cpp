#include "kernel/system/MVirtualMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
  long long Page()
  {
    return sysconf(_SC_PAGESIZE);
  }

  // Whether every page of the range is mapped: mincore fails with ENOMEM over an unmapped page.
  bool IsMapped(void* address, long long bytes)
  {
    std::vector<unsigned char> residency(std::size_t((bytes + Page() - 1) / Page()));
    return mincore(address, std::size_t(bytes), residency.data()) == 0;
  }

  bool AllBytesAre(unsigned char const* p, long long count, unsigned char value)
  {
    for (long long i = 0; i < count; ++i)
      if (p[i] != value)
        return false;
    return true;
  }
} // namespace

TEST(MVirtualMemory, ReserveRefusesEmptyNegativeAndOverflowingSizes)
{
  for (long long size : {0LL, -1LL, LLONG_MIN, LLONG_MAX, LLONG_MAX - Page() + 2})
    EXPECT_EQ(MVirtualReserve(size), nullptr) << size;
}

TEST(MVirtualMemory, OneByteReservesOneZeroFilledWritablePage)
{
  auto* p = static_cast<unsigned char*>(MVirtualReserve(1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MVirtualBlockSize.load(), std::uint64_t(Page()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % std::uintptr_t(Page()), 0u);
  EXPECT_TRUE(IsMapped(p, Page()));
  EXPECT_TRUE(AllBytesAre(p, Page(), 0));
  std::memset(p, 0x5A, std::size_t(Page())); // the whole page, not only the byte asked for, is usable
  EXPECT_TRUE(AllBytesAre(p, Page(), 0x5A));
  MVirtualFree(p, 1);
  EXPECT_FALSE(IsMapped(p, Page()));
}

TEST(MVirtualMemory, SizesRoundUpToWholePages)
{
  for (long long size : {Page() - 1, Page(), Page() + 1, 3 * Page() + 17})
  {
    long long pages = (size + Page() - 1) / Page();
    auto* p = static_cast<unsigned char*>(MVirtualReserve(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(IsMapped(p, pages * Page())) << size;
    EXPECT_TRUE(AllBytesAre(p, pages * Page(), 0)) << size;
    p[pages * Page() - 1] = 1;
    MVirtualFree(p, size);
    EXPECT_FALSE(IsMapped(p, pages * Page())) << size;
  }
}

TEST(MVirtualMemory, AllocDiscardsTheRoundedRangeOnly)
{
  long long page = Page();
  struct Case
  {
    long long End, Start;
    int FirstZeroPage, ZeroPages; // pages that must read as zero afterwards
  } cases[] = {
    {3 * page, page, 1, 2},         // whole pages
    {2 * page + 1, 1, 1, 2},        // both offsets round up
    {page, page, 0, 0},             // end equal to start: nothing
    {0, 4 * page, 0, 0},            // the buffer's own call after reserving: end 0, nothing
    {page, 2 * page, 0, 0},         // end below start: nothing
    {page - 1, 1, 0, 0},            // both round to the same page: nothing
    {2 * page, -5 * page, 0, 2},    // a negative start counts as 0, never below the region
    {-page, -3 * page, 0, 0},       // negative end: nothing
  };
  for (Case const& c : cases)
  {
    auto* p = static_cast<unsigned char*>(MVirtualReserve(4 * page));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, std::size_t(4 * page));
    MVirtualAlloc(p, c.End, c.Start);
    for (int k = 0; k < 4; ++k)
    {
      bool zero = k >= c.FirstZeroPage && k < c.FirstZeroPage + c.ZeroPages;
      EXPECT_TRUE(AllBytesAre(p + k * page, page, zero ? 0 : 0xA5))
        << "end " << c.End << " start " << c.Start << " page " << k;
    }
    EXPECT_TRUE(IsMapped(p, 4 * page)); // discarded pages stay reserved and usable
    p[page] = 7;
    EXPECT_EQ(p[page], 7);
    MVirtualFree(p, 4 * page);
  }
}

TEST(MVirtualMemory, NullAndEmptyCallsDoNothing)
{
  MVirtualFree(nullptr, 4096);
  MVirtualFree(nullptr, -1);
  MVirtualAlloc(nullptr, 8192, 0);
  auto* p = static_cast<unsigned char*>(MVirtualReserve(Page()));
  ASSERT_NE(p, nullptr);
  MVirtualFree(p, 0); // a size of 0 releases nothing
  EXPECT_TRUE(IsMapped(p, Page()));
  MVirtualFree(p, Page());
}
