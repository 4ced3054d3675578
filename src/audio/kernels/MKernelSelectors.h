#pragma once

// The selector and pointer of a kernel, generated from its stem line. Included by the baseline-compiled unit that
// defines every pointer; MKERNEL_DEFINE_SELECTOR is meant for expanding a stem list.

#include "audio/kernels/MKernelPointer.h"
#include "kernel/system/MSystemInformation.h"

#if defined(__AVX__)
#error "selectors must run on any processor: compile them without instruction-set flags"
#endif

namespace MKernelSelection
{
  /// Above 8 the AVX512 build, exactly 8 the AVX2 build, below 8 the Default build.
  template <typename F>
  F Choose(F defaultBuild, F avx2Build, F avx512Build)
  {
    int level = MSystemInformationBase::GetInstructionSet();
    return level > 8 ? avx512Build : level == 8 ? avx2Build : defaultBuild;
  }
}

/// Defines `stemPtr`, constant-initialised at the selector, and `stem_Dispatch`, which stores the build for this
/// processor and hands the call on with every argument, returning the build's result (also on the first call).
#define MKERNEL_DEFINE_SELECTOR(stem, Result, params, args)                                                            \
  constinit MKernelPointer<Result params> stem##Ptr{&stem##_Dispatch};                                                 \
  Result stem##_Dispatch params                                                                                        \
  {                                                                                                                    \
    auto chosen = MKernelSelection::Choose(&stem##_Default, &stem##_AVX2, &stem##_AVX512);                             \
    stem##Ptr.Set(chosen);                                                                                             \
    return chosen args;                                                                                                \
  }
