/*
 * Counts one thread's allocations by passing their sizes to a single function, reached from the
 * replaced C allocation functions or from sanitizer hooks, and from the string pools' observer.
 * The figures are thread-local and change only while a counter is armed and no quiet guard lives.
 * Constructing a counter zeroes them, so nested counters on one thread share the figures from the
 * inner one's start.
 */
#include "support/MAllocationCounter.h"

#include "kernel/strings/MString.h"

#include <cstddef>
#include <cstdlib>

namespace
{
  // Depths, not flags, so nested counters and guards unwind correctly. The constant initialisers
  // let malloc read these without running any initialiser.
  thread_local int Armed = 0;
  thread_local long long Count = 0;
  thread_local std::size_t Largest = 0;
  thread_local std::size_t SecondLargest = 0;
  thread_local int Quieted = 0;

  void Counted(std::size_t size) noexcept
  {
    if (Armed && !Quieted)
    {
      ++Count;
      // Sizes 64, 100, 80 end as 100 and 80; 100 made twice ends as 100 and 100, since an equal
      // size falls to the second test.
      if (size > Largest)
      {
        SecondLargest = Largest;
        Largest = size;
      }
      else if (size > SecondLargest)
        SecondLargest = size;
    }
  }
}

// Sanitizers own malloc; with them the counter uses their allocation hooks instead of replacing it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_ASAN 1
#endif
#endif

#ifdef VH_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace
{
  void MallocHook(const volatile void*, std::size_t size) { Counted(size); }
  void FreeHook(const volatile void*) {}

  bool InstallHooks()
  {
    // The static keeps installation to once per process; hooks installed twice would count each
    // allocation twice.
    static bool const installed = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
    return installed;
  }
}
#else
// The glibc entry points behind the public names; forwarding to malloc itself would recurse.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(std::size_t size)
{
  Counted(size);
  return __libc_malloc(size);
}

extern "C" void* realloc(void* p, std::size_t size)
{
  // The full new size counts, even when the block only grows in place.
  Counted(size);
  return __libc_realloc(p, size);
}

extern "C" void* calloc(std::size_t n, std::size_t size)
{
  Counted(n * size);
  return __libc_calloc(n, size);
}

extern "C" void free(void* p)
{
  __libc_free(p);
}

namespace
{
  bool InstallHooks() { return true; }
}
#endif

MAllocationCounter::MAllocationCounter()
{
  InstallHooks();
  MStringDetail::SetPooledBlockObserver(Counted);
  Count = 0;
  Largest = 0;
  SecondLargest = 0;
  // Armed last, so that nothing the set-up above allocates is counted.
  ++Armed;
}

MAllocationCounter::~MAllocationCounter()
{
  --Armed;
}

long long MAllocationCounter::GetCount() const
{
  // Reads the calling thread's figure, so ask on the thread that constructed the counter.
  return Count;
}

long long MAllocationCounter::GetLargest() const
{
  return (long long)Largest;
}

long long MAllocationCounter::GetSecondLargest() const
{
  return (long long)SecondLargest;
}

bool MAllocationCounter::IsAvailable()
{
  return InstallHooks();
}

void MAllocationCounterDetail::Count(std::size_t size) noexcept
{
  Counted(size);
}

MAllocationCounterDetail::Quiet::Quiet() noexcept
{
  ++Quieted;
}

MAllocationCounterDetail::Quiet::~Quiet()
{
  --Quieted;
}
