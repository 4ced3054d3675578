#pragma once

// Kernels that only other kernels call, with contracts too sharp for general use (MKernelInternalStems.h), and the
// per-build helpers of the chain kernels. Not for code outside the kernels and their tests.

#include "audio/kernels/MKernels.h"

#define MKERNEL MKERNEL_DECLARATIONS
#include "audio/kernels/MKernelInternalStems.h"
#undef MKERNEL

// The per-sample forms of the chain kernels, one per build, without selector or pointer: each chain kernel calls
// its own build's form for counts below 8 and for its last 0 to 3 samples. `pairMode` is the pairing the kernel
// decided (the filters' `AllowOrder4` is not read). Filters run in groups of four, the first group from `src` to
// `dst`, later groups in place on `dst`; a group of one runs the single-filter kernel. Nothing happens for a count
// or a filter count of 0 or less (no copy).
#define MFILTER_PER_SAMPLE_FORMS(suffix)                                                                               \
  void MFilterMultiProcessSamples_NoVec##suffix(MFilter* filters, MFilterState* states, int filterCount,               \
                                                float const* src, float* dst, int count, char pairMode);               \
  void MFilterMultiProcessSamples_NoVec_Pointers##suffix(MFilter* const* filters, MFilterState* const* states,         \
                                                         int filterCount, float const* src, float* dst, int count,     \
                                                         char pairMode);                                               \
  void MFilterMultiProcessSamples_NoVecDouble##suffix(MFilter* filters, MFilterState* states, int filterCount,         \
                                                      double const* src, double* dst, int count, char pairMode);       \
  void MFilterMultiProcessSamples_NoVecDouble_Pointers##suffix(MFilter* const* filters, MFilterState* const* states,   \
                                                               int filterCount, double const* src, double* dst,        \
                                                               int count, char pairMode);
MFILTER_PER_SAMPLE_FORMS(_Default)
MFILTER_PER_SAMPLE_FORMS(_AVX2)
MFILTER_PER_SAMPLE_FORMS(_AVX512)
#undef MFILTER_PER_SAMPLE_FORMS
