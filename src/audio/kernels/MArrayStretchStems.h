// Resampling and spectral tilt kernels.
#include <cstdint>

// Resamples `src` at the positions start + k·step (in source samples, held as 32.32 fixed point) by Catmull-Rom
// interpolation into dst[0 .. dstCount-1]. Output k is interpolated while position start + (k + 1)·step does not
// pass srcCount; from the first that does, and for every output when start or step is negative, not finite or not
// below 2^31, the outputs are 0. A position with integer part i reads src[i - 1] .. src[i + 2], so src[-1] ..
// src[srcCount + 1] must be readable. [any thread, audio thread included] No allocation (the positions are made
// 1024 at a time on the stack), no locks.
MKERNEL(MArrayStretch_CubicFast, void,
        (float* dst, int dstCount, float const* src, int srcCount, double start, double step),
        (dst, dstCount, src, srcCount, start, step))
// Stores positions[j] = start + j·step until the next value would pass `limit` (or leave the 64-bit range);
// `written` counts the positions whose successor stays at or below the limit (the last stored one is not counted).
// count <= 0 sets written = count. Same code in every build.
MKERNEL(MArray_CopyIncreasingMaxCntInt64_Int64, void,
        (std::int64_t* positions, int count, std::int64_t start, std::int64_t step, std::int64_t limit, int& written),
        (positions, count, start, step, limit, written))
// Tilts a magnitude spectrum of `count` bins (0 Hz up to rate/2) by `slope` dB per octave above 20 Hz:
// dst[j] = src[j]·max(1, f_j/20)^k with f_j = j·rate/(2·count) and k = slope·log2(10)/20. Bins at or below 20 Hz
// keep their value, and slope 0 gives dst = src exactly. `src` is `dst` itself or does not overlap it.
// [any thread, audio thread included] No allocation, no locks.
MKERNEL(MArray_SlopeFFT, void, (float* dst, float const* src, int count, double slope, double rate),
        (dst, src, count, slope, rate))
