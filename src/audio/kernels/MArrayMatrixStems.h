// Matrix product, moving average and spectral slope kernels.
MKERNEL(MArray_MatrixMultiply_Float, void, (float* result, float const* matrixA, float const* matrixB, int size),
        (result, matrixA, matrixB, size))
MKERNEL(MArray_MovingAverage_Float, void, (float* dst, float const* src, int count, int window, char clampNegative),
        (dst, src, count, window, clampNegative))
MKERNEL(MArray_SlopeLog_Float, void, (float* dst, float const* src, int count, double ratio), (dst, src, count, ratio))
