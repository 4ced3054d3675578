// Matrix product, moving average and spectral slope kernels. [any thread, audio thread included]

/// result = matrixA × matrixB for square row-major matrices of size·size floats; result must not overlap either
/// input. Summation order per build: Default groups of four products (acc = p3 + ((p2 + p1) + (acc + p0))), then
/// one by one; 8-wide below size 32 one fused multiply-add per term; 8-wide from size 32 on 32 fused partial sums
/// (one per k mod 32) reduced by a fixed tree, then the remaining terms fused one by one.
MKERNEL(MArray_MatrixMultiply_Float, void, (float* result, float const* matrixA, float const* matrixB, int size),
        (result, matrixA, matrixB, size))
/// Centred box average: dst[i] = (src[i − lo] + … + src[i + window − lo − 1])·float(1/window) with lo = window/2,
/// missing neighbours at the ends counting as 0; then, if clampNegative, results below 0 become 0. Costs the same
/// per element whatever the window (running double sums); identical in every build. dst must not overlap src. A
/// window below 1 acts as 1.
MKERNEL(MArray_MovingAverage_Float, void, (float* dst, float const* src, int count, int window, char clampNegative),
        (dst, src, count, window, clampNegative))
/// dst[i] = float(src[i]·ratio^i), the powers accumulated by repeated double multiplication; in place allowed;
/// identical in every build.
MKERNEL(MArray_SlopeLog_Float, void, (float* dst, float const* src, int count, double ratio), (dst, src, count, ratio))
