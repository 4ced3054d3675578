// The harmonic generator's Chebyshev series in one pass over a block instead of a pass per operation.
// Every element takes, in the same order, the operations the element-wise form takes (the driven input, its clip
// to [−1, 1], the recursion T(k+1) = 2h·T(k) − T(k−1), each weighted harmonic less its value at 0 added to the
// output): the multiply-adds of the weights fused in the 8-wide builds, two roundings in the Default build, as
// MArray_MultiplyAdd_Float rounds them; all other steps one rounding each. So each build gives the bits of the
// element-wise form run with that build's multiply-add.
// [any thread, audio thread included] No allocation. A count of 0 or less changes nothing.

/// In place: x = samples[i]·gain, h = min(max(x, −1), 1) (a NaN x gives −1), samples[i] = x·weights[1] plus, for
/// k = 2 … order with weights[k] ≠ 0, weights[k]·(T_k(h) − T_k(0)). `weights` holds order + 1 values (weights[0] is
/// not read); order is 2 … 5.
MKERNEL(MHarmonics_Chebyshev_Float, void, (float* samples, int count, float gain, float const* weights, int order),
        (samples, count, gain, weights, order))
