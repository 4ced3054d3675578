// Filter kernels reached only from other kernels (see MKernelsInternal.h).
#include "audio/kernels/MFilterKernelTypes.h"

// MFilterProcessSamplesDouble for blocks that meet the wide builds' conditions: `count` a multiple of 4, `dst`
// 32-byte aligned and not `src`, and src[−2] and src[−1] writable: the AVX2/AVX512 builds store the state's
// X2 and X1 there (also for a count of 0 or less) and run straight from `src`. The Default build is exactly
// MFilterProcessSamplesDouble and needs none of this.
MKERNEL(MFilterProcessSamplesBlock4, void,
        (MFilter& filter, MFilterState& state, double* src, double* dst, int count),
        (filter, state, src, dst, count))
