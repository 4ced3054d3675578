// Split and decimation kernels. All three builds give identical bits. [any thread, audio thread included]

/// De-interleaves pairs: dstEven[i] = src[2i], dstOdd[i] = src[2i + 1] for i < count/2 (rounded down); a final odd
/// element is ignored and a count below 2 does nothing. Overlapping arrays give the plain loop's result.
MKERNEL(MArray_Split_Float, void, (float* dstEven, float* dstOdd, float const* src, int count),
        (dstEven, dstOdd, src, count))
/// Decimates: dst[i] = src[i·factor] for i < count, reading nothing beyond src[factor·(count − 1)]. Factor 1 copies
/// through the platform copy, which moves overlapping arrays as if through a temporary; every other factor gives
/// the plain loop's result even for overlapping arrays. A factor below 1 is a caller error: asserted in debug
/// builds, otherwise nothing is read or written.
MKERNEL(MArray_Unpad_Float, void, (float* dst, float const* src, int count, int factor), (dst, src, count, factor))
/// As MArray_Unpad_Float, but dst[i] = dst[i] + src[i·factor]: exactly one addition per output, for every factor.
MKERNEL(MArray_UnpadAdd_Float, void, (float* dst, float const* src, int count, int factor), (dst, src, count, factor))
