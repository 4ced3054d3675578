/*
 * Maps and unmaps anonymous memory directly through mmap and munmap; no size is recorded, so the
 * caller passes it again on release.
 */
#include "platform/memory/MPlatformMemory.h"

#include <cstddef>
#include <sys/mman.h>
#include <unistd.h>

namespace MPlatform
{
  std::uint64_t GetPageSize() noexcept
  {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? std::uint64_t(size) : 4096u;
  }

  void* ReserveMemory(std::uint64_t bytes) noexcept
  {
    if (bytes == 0 || bytes > SIZE_MAX)
      return nullptr;
    void* address = mmap(nullptr, std::size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated here.
    return address == MAP_FAILED ? nullptr : address;
  }

  void ReleaseMemory(void* address, std::uint64_t bytes) noexcept
  {
    if (address && bytes != 0 && bytes <= SIZE_MAX)
      munmap(address, std::size_t(bytes));
  }
} // namespace MPlatform
