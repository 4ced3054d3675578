#pragma once

// What tests ask of the address sanitizer when the build has it (VH_TEST_ASAN): the heap in use, leak checks.

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_TEST_ASAN 1
#endif
#endif
#ifdef VH_TEST_ASAN
#include <sanitizer/lsan_interface.h>
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace TestSanitizer
{
  /// Bytes the program holds on the heap now.
  inline std::size_t HeapInUse()
  {
#ifdef VH_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
  }
} // namespace TestSanitizer
