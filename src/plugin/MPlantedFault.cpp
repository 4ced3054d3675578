#include "plugin/MPlantedFault.h"

#include <cstdlib>
#include <mutex>

std::atomic<int> MPlantedFault::Planted{0};

void MPlantedFault::Commit(int kinds) noexcept
{
  if (kinds & Allocation)
  {
    // Straight from the C library, as a decoder library allocates: a deep-bound library's malloc skips the host
    // program's own, which is what the checks must see past.
    void* volatile block = std::malloc(64);
    std::free(block);
  }
  if (kinds & LockWait)
  {
    static std::mutex lock;
    lock.lock();
    lock.unlock();
  }
}
