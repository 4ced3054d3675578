#include "kernel/system/MVirtualMemory.h"

#include "platform/memory/MPlatformMemory.h"

#include <sys/mman.h>

std::atomic<std::uint64_t> MVirtualBlockSize{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

namespace
{
  std::uint64_t PageSize()
  {
    std::uint64_t page = MVirtualBlockSize.load(std::memory_order_relaxed);
    if (page == 0)
    {
      page = MPlatform::GetPageSize();
      MVirtualBlockSize.store(page, std::memory_order_relaxed);
    }
    return page;
  }

  // Rounds a non-negative offset up to whole pages; false when that leaves the 64-bit range.
  bool RoundUpToPages(std::uint64_t bytes, std::uint64_t page, std::uint64_t& rounded)
  {
    if (bytes > UINT64_MAX - (page - 1))
      return false;
    rounded = (bytes + page - 1) / page * page;
    return true;
  }
} // namespace

void* MVirtualReserve(long long size)
{
  if (size <= 0)
    return nullptr;
  std::uint64_t bytes;
  if (!RoundUpToPages(std::uint64_t(size), PageSize(), bytes))
    return nullptr;
  return MPlatform::ReserveMemory(bytes);
}

void MVirtualAlloc(void* address, long long end, long long start)
{
  if (!address)
    return;
  // A negative offset would reach below the region, into memory that is not the caller's.
  std::uint64_t page = PageSize();
  std::uint64_t roundedEnd, roundedStart;
  if (!RoundUpToPages(end < 0 ? 0 : std::uint64_t(end), page, roundedEnd) ||
      !RoundUpToPages(start < 0 ? 0 : std::uint64_t(start), page, roundedStart))
    return;
  if (roundedEnd <= roundedStart)
    return;
  madvise(static_cast<char*>(address) + roundedStart, roundedEnd - roundedStart, MADV_DONTNEED);
}

void MVirtualFree(void* address, long long size)
{
  if (!address || size <= 0)
    return;
  MPlatform::ReleaseMemory(address, std::uint64_t(size));
}
