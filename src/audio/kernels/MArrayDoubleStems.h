// Double-precision array kernels, for code off the audio path that works in double (value model, parameter store,
// crossover bands, reverb ramps, XY pad, polyline drawing). [any thread] No allocation, no locks. `dst` may be
// `src` itself; other overlaps give the plain loop's result. A count of 0 or less writes nothing.
// Build differences: MultiplyThenAdd, the ramp and Normalize's squared length are fused in the AVX2/AVX512 builds
// (last-bit differences); Limit differs for NaN sources and signed zeros (see there).

// values[i] with its sign bit inverted (0 becomes -0, NaN keeps its payload).
MKERNEL(MArray_NegI_Double, void, (double* values, int count), (values, count))
// dst[i] = start + i·step to rounding: a running sum per vector lane, restarted at start + n·step for the scalar rest.
MKERNEL(MArray_CopyIncreasing_Double, void, (double* dst, int count, double start, double step),
        (dst, count, start, step))
// dst[i] = max(min(src[i], high), low); low > high gives low. A NaN source gives high (or low when high is not above
// it) in the Default build and stays NaN in the AVX2/AVX512 builds, which also keep the source's zero where it
// equals a bound of the other sign (the Default build takes the bound's).
MKERNEL(MArray_Limit_Double, void, (double* dst, double const* src, int count, double low, double high),
        (dst, src, count, low, high))
// dst[i] = (src[i] + offset)·factor, two roundings in every build.
MKERNEL(MArray_AddThenMultiply_Double, void, (double* dst, double const* src, int count, double offset, double factor),
        (dst, src, count, offset, factor))
// dst[i] = src[i]·factor + offset; one fused rounding in the AVX2/AVX512 builds.
MKERNEL(MArray_MultiplyThenAdd_Double, void, (double* dst, double const* src, int count, double factor, double offset),
        (dst, src, count, factor, offset))
// Each 2-D vector (x, y) times 1/sqrt(q), q = x² + y² raised to 1e-10 when smaller or NaN: vectors longer than 1e-5
// become unit vectors, shorter ones (the zero vector included) are scaled by about 1e5, never divided by zero.
MKERNEL(MArray_Normalize_Double, void, (double* dst, double const* src, int count), (dst, src, count))
// Each 2-D vector (x, y) becomes (-y, x), a quarter turn counter-clockwise; y = 0 gives -0.
MKERNEL(MArray_Perpendicular_Double, void, (double* dst, double const* src, int count), (dst, src, count))
// dst[i] = (s·s)·s, no fused step in any build.
MKERNEL(MArray_Sqr3_Double, void, (double* dst, double const* src, int count), (dst, src, count))
// dst[i] = (s·s)·(s·s), no fused step in any build.
MKERNEL(MArray_Sqr4_Double, void, (double* dst, double const* src, int count), (dst, src, count))
