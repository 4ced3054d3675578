// Float arithmetic and ramp kernels.
MKERNEL(MArray_IsAboveThresholdAbs_Float, bool, (float const* src, int count, float threshold), (src, count, threshold))
MKERNEL(MArray_NegI_Float, void, (float* values, int count), (values, count))
MKERNEL(MArray_CopyIncreasing_Float, void, (float* dst, int count, double start, double step), (dst, count, start, step))
MKERNEL(MArray_Mod1_Float, void, (float* dst, float const* src, int count), (dst, src, count))
MKERNEL(MArray_SubtractFrom_Float, void, (float* dst, float const* src, int count, float value),
        (dst, src, count, value))
MKERNEL(MArray_Limit_Float, void, (float* dst, float const* src, int count, float low, float high),
        (dst, src, count, low, high))
MKERNEL(MArray_LimitNaNToZero_Float, void, (float* dst, float const* src, int count, float low, float high),
        (dst, src, count, low, high))
// LimitNaNToZero in place on `channels` separate arrays: channel c as MArray_LimitNaNToZero_Float(x[c], x[c], …), a
// null channel skipped, in one call (the output guard of every processed block).
MKERNEL(MArray_LimitNaNToZeroChannels_Float, void, (float* const* x, int channels, int count, float low, float high),
        (x, channels, count, low, high))
// The same guard, returning the largest magnitude it wrote (0 for no sample), so a meter of those outputs need not
// read them again.
MKERNEL(MArray_LimitNaNToZeroChannelsPeak_Float, float,
        (float* const* x, int channels, int count, float low, float high), (x, channels, count, low, high))
// The largest magnitude over `count` samples of each of `channels` arrays, a null channel skipped; NaN samples are
// passed over and no sample gives 0 (a meter's peak).
MKERNEL(MArray_PeakMagnitudeChannels_Float, float, (float const* const* x, int channels, int count),
        (x, channels, count))
MKERNEL(MArray_Multiply_Float, void, (float* dst, float const* src, int count, float gain), (dst, src, count, gain))
// Multiply on `channels` separate arrays at once: channel c as MArray_Multiply_Float(dst[c], src[c], …), in channel
// order, in one call.
MKERNEL(MArray_MultiplyChannels_Float, void,
        (float* const* dst, float const* const* src, int channels, int count, float gain),
        (dst, src, channels, count, gain))
MKERNEL(MArray_MultiplyIncreasing_Float, void, (float* dst, float const* src, int count, double gain, double gainStep),
        (dst, src, count, gain, gainStep))
MKERNEL(MArray_MultiplyAdd_Float, void, (float* dst, float const* src, int count, float gain), (dst, src, count, gain))
MKERNEL(MArray_MultiplyAddIncreasing_Float, void,
        (float* dst, float const* src, int count, double gain, double gainStep), (dst, src, count, gain, gainStep))
MKERNEL(MArray_AddThenMultiply_Float, void, (float* dst, float const* src, int count, float offset, float factor),
        (dst, src, count, offset, factor))
MKERNEL(MArray_AddThenMultiplyAndLimit_Float, void,
        (float* dst, float const* src, int count, float offset, float factor, float low, float high),
        (dst, src, count, offset, factor, low, high))
MKERNEL(MArray_MultiplyThenAdd_Float, void, (float* dst, float const* src, int count, float factor, float offset),
        (dst, src, count, factor, offset))
MKERNEL(MArray_Multiply2Dst_Float, void, (float* dstA, float* dstB, float const* src, int count, float gain),
        (dstA, dstB, src, count, gain))
MKERNEL(MArray_Multiply2DstAdd_Float, void, (float* dstA, float* dstB, float const* src, int count, float gain),
        (dstA, dstB, src, count, gain))
MKERNEL(MArray_MultiplyArrays2Dst_Float, void,
        (float* dstA, float* dstB, float const* srcA, float const* srcB, int count), (dstA, dstB, srcA, srcB, count))
MKERNEL(MArray_MultiplyArrays2DstAdd_Float, void,
        (float* dstA, float* dstB, float const* srcA, float const* srcB, int count), (dstA, dstB, srcA, srcB, count))
MKERNEL(MArray_MultiplyArraysMul_Float, void, (float* dst, float const* srcA, float const* srcB, int count, float gain),
        (dst, srcA, srcB, count, gain))
MKERNEL(MArray_MultiplyArraysMulAdd_Float, void,
        (float* dst, float const* srcA, float const* srcB, int count, float gain), (dst, srcA, srcB, count, gain))
