#pragma once

// Every vectorised kernel of the library: for each stem the three builds (`_Default`, `_AVX2`, `_AVX512`), the
// selector (`_Dispatch`) and the pointer (`Ptr`). Callers use the pointer only: `MArray_NegI_FloatPtr(data, n)`.
//
// Shared conventions of the array kernels: counts are signed 32-bit and a count of 0 or less touches nothing; no
// alignment beyond the element type's is needed; every element-wise kernel gives the result of the plain loop over
// i = 0 .. count - 1 even when outputs overlap inputs. Kernels allocate nothing, lock nothing and keep no state, so
// they may run on the audio thread. The AVX2 and AVX512 builds compute bit-identically; where a kernel fuses a
// multiply-add there, it may differ from the Default build in the last bit.

#include "audio/kernels/MKernelPointer.h"

/// The declarations of one stem list entry: three builds, the selector and the pointer.
#define MKERNEL_DECLARATIONS(stem, Result, params, args)                                                               \
  Result stem##_Default params;                                                                                        \
  Result stem##_AVX2 params;                                                                                           \
  Result stem##_AVX512 params;                                                                                         \
  Result stem##_Dispatch params;                                                                                       \
  extern MKernelPointer<Result params> stem##Ptr;

#define MKERNEL MKERNEL_DECLARATIONS
#include "audio/kernels/MKernelStems.h"
#undef MKERNEL

/// Test support: the kernels by name, to check selection and to compare the builds with each other.
namespace MKernelTesting
{
  using AnyFunction = void (*)();

  struct Entry
  {
    char const* stem;
    AnyFunction (*current)(); ///< what the pointer holds now
    void (*reset)();          ///< puts the pointer back at the selector
    AnyFunction defaultBuild, avx2Build, avx512Build, dispatch;
  };

  /// Every kernel, in the order of the stem lists.
  Entry const* Entries(int& count);

  /// Puts every kernel pointer back at its selector.
  void ResetAllPointers();
}
