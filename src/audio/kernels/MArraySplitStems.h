// Split and decimation kernels.
MKERNEL(MArray_Split_Float, void, (float* dstEven, float* dstOdd, float const* src, int count),
        (dstEven, dstOdd, src, count))
MKERNEL(MArray_Unpad_Float, void, (float* dst, float const* src, int count, int factor), (dst, src, count, factor))
MKERNEL(MArray_UnpadAdd_Float, void, (float* dst, float const* src, int count, int factor), (dst, src, count, factor))
