// Pointers and selectors of every kernel. Compiled for the baseline processor: it must run before anything is known.
#include "audio/kernels/MKernels.h"
#include "audio/kernels/MKernelsInternal.h"

#include "audio/kernels/MKernelSelectors.h"

// Expands the two kernel stem lists twice with different meanings of MKERNEL: first to define each
// kernel's selector, then to build a table of type-erased entries for tests. Both passes read the
// same lists, so a stem added there gets its selector and its table row together. The functions at
// the end expose that table and return the kernel pointers to their _Dispatch functions.
#define MKERNEL(stem, Result, params, args) MKERNEL_DEFINE_SELECTOR(stem, Result, params, args)
#include "audio/kernels/MKernelStems.h"
#include "audio/kernels/MKernelInternalStems.h"
#undef MKERNEL

namespace MKernelTesting
{
  namespace
  {
    template <typename F>
    AnyFunction Any(F f)
    {
      // The erased pointer must be cast back to the kernel's exact signature before it is called.
      return reinterpret_cast<AnyFunction>(f);
    }

// The first lambda reads the pointer when called, so it reports the current choice, while the four
// addresses below it are fixed.
#define MKERNEL(stem, Result, params, args)                                                                            \
  {#stem,                                                                                                              \
   [] { return Any(stem##Ptr.Get()); },                                                                                \
   [] { stem##Ptr.Set(&stem##_Dispatch); },                                                                            \
   Any(&stem##_Default),                                                                                               \
   Any(&stem##_AVX2),                                                                                                  \
   Any(&stem##_AVX512),                                                                                                \
   Any(&stem##_Dispatch)},
    Entry const entries[] = {
#include "audio/kernels/MKernelStems.h"
#include "audio/kernels/MKernelInternalStems.h"
    };
#undef MKERNEL
  }

  Entry const* Entries(int& count)
  {
    // The division works only because entries is still an array here; callers receive a bare
    // pointer and need this count.
    count = static_cast<int>(sizeof(entries) / sizeof(entries[0]));
    return entries;
  }

  void ResetAllPointers()
  {
    for (Entry const& e : entries)
      e.reset();
  }
}
