// Pointers and selectors of every kernel. Compiled for the baseline processor: it must run before anything is known.
#include "audio/kernels/MKernels.h"
#include "audio/kernels/MKernelsInternal.h"

#include "kernel/MSystemInformation.h"

namespace
{
  // Above 8 the AVX512 build, exactly 8 the AVX2 build, below 8 the Default build.
  template <typename F>
  F Choose(F defaultBuild, F avx2Build, F avx512Build)
  {
    int level = MSystemInformationBase::GetInstructionSet();
    return level > 8 ? avx512Build : level == 8 ? avx2Build : defaultBuild;
  }
}

#define MKERNEL(stem, Result, params, args)                                                                            \
  constinit MKernelPointer<Result params> stem##Ptr{&stem##_Dispatch};                                                 \
  Result stem##_Dispatch params                                                                                        \
  {                                                                                                                    \
    auto chosen = Choose(&stem##_Default, &stem##_AVX2, &stem##_AVX512);                                               \
    stem##Ptr.Set(chosen);                                                                                             \
    return chosen args;                                                                                                \
  }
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
      return reinterpret_cast<AnyFunction>(f);
    }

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
    count = static_cast<int>(sizeof(entries) / sizeof(entries[0]));
    return entries;
  }

  void ResetAllPointers()
  {
    for (Entry const& e : entries)
      e.reset();
  }
}
