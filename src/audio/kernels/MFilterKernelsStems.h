// Filter kernels: one biquad or first-order section over a block, the fourth-order section two biquads fuse into,
// and chains of sections. Filters and states are audio/filters/MFilter.h's.
//
// Arithmetic is in double precision, also for float samples (states are never rounded to float). Every output of a
// section or a chain is limited to ±100000 before it is written or kept in a state, in every build and path, and a
// NaN becomes 0 there: an unstable or overdriven section is held instead of growing, and a NaN input gives zeros
// until it has left the input history. Outputs within the limit are not changed by it.
// Build differences: the Default build runs two samples per step, the AVX2/AVX512 builds four, from precomputed
// coefficient vectors and with fused multiply-adds, so results differ between them in the last bits.
//
// [any thread, audio thread included] No allocation. The kernels refresh the derived data of the filters they are
// given (`Arrays`, `Changed`), so calls on one filter or chain, and its redesign, are serialised by the owner.
// A count of 0 or less changes nothing.
#include "audio/kernels/MFilterKernelTypes.h"

// One section over `count` doubles from `src` into `dst`, advancing `state`. `dst` may be `src`; no alignment needed.
MKERNEL(MFilterProcessSamplesDouble, void,
        (MFilter& filter, MFilterState& state, double const* src, double* dst, int count),
        (filter, state, src, dst, count))
// As MFilterProcessSamplesDouble for float samples: inputs widened to double, outputs rounded to nearest float.
MKERNEL(MFilterProcessSamplesFloat, void,
        (MFilter& filter, MFilterState& state, float const* src, float* dst, int count),
        (filter, state, src, dst, count))
// MFilterProcessSamplesFloat of one section on two channels, each with its own state, in one pass (the two
// recursions overlap): the same bits as two calls. Each `dst` may be its `src`; the channels' blocks do not overlap.
MKERNEL(MFilterProcessSamplesFloat2, void,
        (MFilter& filter, MFilterState& state0, MFilterState& state1, float const* src0, float const* src1,
         float* dst0, float* dst1, int count),
        (filter, state0, state1, src0, src1, dst0, dst1, count))
// y[n] = inputCoefficient·x[n] + feedbackCoefficient·y[n−1] from y[−1] = lastOutput; writes each y rounded to float
// and returns the last y in double (lastOutput for a count of 0 or less), which the caller keeps as its state.
// Not limited. `dst` may be `src`.
MKERNEL(MFilterOrder1ProcessSamples, double,
        (float* dst, float const* src, int count, double inputCoefficient, double feedbackCoefficient,
         double lastOutput),
        (dst, src, count, inputCoefficient, feedbackCoefficient, lastOutput))
// Fills the filter's 24 block coefficients (six vectors of four lanes from A1 and A2) at `Arrays`, the first 32-byte
// boundary inside its storage, and clears `Changed`.
MKERNEL(MFilterUpdateArrays, void, (MFilter& filter), (filter))
// Writes the product of two biquads (`first` runs first in the chain) into `order4` and sets its `Changed`.
MKERNEL(MFilterOrder4Initialize, void, (MFilterOrder4& order4, MFilter const& first, MFilter const& second),
        (order4, first, second))
// Fills the section's 48 block coefficients (twelve vectors of four lanes) and clears its `Changed`.
MKERNEL(MFilterOrder4UpdateArrays, void, (MFilterOrder4& order4), (order4))
// Runs the section over `count` samples in place, advancing `state`. AVX2/AVX512 builds: `count` a multiple of 4
// and `samples` 32-byte aligned (the chain kernels guarantee both); they take the section's spin word around the
// test and refresh of its block coefficients (never while computing), so concurrent calls on one section with
// their own states are safe.
MKERNEL(MFilterOrder4ProcessSamplesBlock4, void,
        (MFilterOrder4& order4, MFilterOrder4State& state, double* samples, int count),
        (order4, state, samples, count))
// A chain of `filterCount` sections applied one after another to `count` samples from `src` into `dst` (`dst` may be
// `src`); `states` holds one state per filter. With `useOrder4` set and `AllowOrder4` set on the first filter (only
// the first counts), the filters run in pairs (0, 1), (2, 3), … as fourth-order sections prepared by
// MFilterPrepareOrder4Chain, an odd last filter alone; a pair without a prepared section runs as two biquads. An
// empty chain copies `src` to `dst`. Blocks are processed in chunks of at most 256 samples on the stack; counts below
// 8 and the last 0 to 3 samples go sample by sample.
MKERNEL(MFilterMultiProcessSamples, void,
        (MFilter* filters, MFilterState* states, int filterCount, float const* src, float* dst, int count,
         char useOrder4),
        (filters, states, filterCount, src, dst, count, useOrder4))
// As MFilterMultiProcessSamples, the filters and states given as arrays of pointers.
MKERNEL(MFilterMultiProcessSamples_Pointers, void,
        (MFilter* const* filters, MFilterState* const* states, int filterCount, float const* src, float* dst,
         int count, char useOrder4),
        (filters, states, filterCount, src, dst, count, useOrder4))
// As MFilterMultiProcessSamples for double samples.
MKERNEL(MFilterMultiProcessSamplesDouble, void,
        (MFilter* filters, MFilterState* states, int filterCount, double const* src, double* dst, int count,
         char useOrder4),
        (filters, states, filterCount, src, dst, count, useOrder4))
// As MFilterMultiProcessSamplesDouble, the filters and states given as arrays of pointers.
MKERNEL(MFilterMultiProcessSamplesDouble_Pointers, void,
        (MFilter* const* filters, MFilterState* const* states, int filterCount, double const* src, double* dst,
         int count, char useOrder4),
        (filters, states, filterCount, src, dst, count, useOrder4))
