#pragma once

// Included first by every kernel family source. The build compiles each family source three times, defining
// exactly one of MKERNEL_BUILD_Default, MKERNEL_BUILD_AVX2 or MKERNEL_BUILD_AVX512; this header turns that into:
//   MKERNEL_NS           the build's namespace: every helper, template and inline function of a build lives in it,
//                        so the linker can never merge an 8-wide inline copy into a Default unit;
//   MKERNEL_NAME(stem)   the public name of the build, e.g. MArray_NegI_Float_AVX2;
//   MKERNEL_WIDE         1 in the 8-wide builds (AVX2 with FMA; the AVX512 build runs the same 256-bit code).

#include "audio/kernels/MKernels.h"

#include <cstddef>
#include <cstdint>

#define MKERNEL_CAT_(a, b) a##b
#define MKERNEL_CAT(a, b) MKERNEL_CAT_(a, b)

#if defined(MKERNEL_BUILD_Default)
#define MKERNEL_NS MKernels_Default
#define MKERNEL_SUFFIX _Default
#define MKERNEL_WIDE 0
#elif defined(MKERNEL_BUILD_AVX2)
#define MKERNEL_NS MKernels_AVX2
#define MKERNEL_SUFFIX _AVX2
#define MKERNEL_WIDE 1
#elif defined(MKERNEL_BUILD_AVX512)
#define MKERNEL_NS MKernels_AVX512
#define MKERNEL_SUFFIX _AVX512
#define MKERNEL_WIDE 1
#else
#error "kernel sources are compiled only through vh_kernel_family"
#endif

#if MKERNEL_WIDE && !(defined(__AVX2__) && defined(__FMA__))
#error "the 8-wide kernel builds need -mavx2 -mfma"
#endif
#if !MKERNEL_WIDE && defined(__AVX__)
#error "the Default kernel build must stay on the x86-64 baseline"
#endif
#if defined(__AVX512F__)
#error "the AVX512 kernel build runs the 256-bit AVX2 code: no -mavx512* flags"
#endif
#if defined(__FAST_MATH__)
#error "kernel results are specified bit for bit: no -ffast-math"
#endif

#define MKERNEL_NAME(stem) MKERNEL_CAT(stem, MKERNEL_SUFFIX)

namespace MKERNEL_NS
{
  /// True when an output starts less than `stepBytes` after an input: one vector step would read input the
  /// sequential loop has already overwritten. Compared as integers: relational comparison of unrelated pointers
  /// is unspecified.
  inline bool StartsWithinStep(void const* dst, void const* src, std::size_t stepBytes)
  {
    auto d = reinterpret_cast<std::uintptr_t>(dst);
    auto s = reinterpret_cast<std::uintptr_t>(src);
    return d > s && d - s < stepBytes;
  }

  /// True when the ranges [a, a + bytes) and [b, b + bytes) share a byte but do not start at the same address
  /// (the same array is processing in place, which every element-wise kernel supports).
  inline bool PartlyOverlaps(void const* a, void const* b, std::size_t bytes)
  {
    auto x = reinterpret_cast<std::uintptr_t>(a);
    auto y = reinterpret_cast<std::uintptr_t>(b);
    return x != y && x < y + bytes && y < x + bytes;
  }

  /// True when the ranges [a, a + bytes) and [b, b + bytes) start at the same address or share a byte.
  inline bool SameOrOverlapping(void const* a, void const* b, std::size_t bytes)
  {
    return a == b || PartlyOverlaps(a, b, bytes);
  }
}
