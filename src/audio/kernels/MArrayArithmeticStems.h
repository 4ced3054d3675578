// Float arithmetic and ramp kernels.
MKERNEL(MArray_IsAboveThresholdAbs_Float, bool, (float const* src, int count, float threshold), (src, count, threshold))
MKERNEL(MArray_NegI_Float, void, (float* values, int count), (values, count))
