// Polar forms of interleaved spectra, pairs (re, im) of floats: the platform's forms (platform/accelerate/MVectorDSP.h,
// the same bodies and so the same bits in every build), eight lanes in one register in the AVX2/AVX512 builds. Phases
// within 3 ulp of atan2, magnitudes within 1 ulp of hypot, cosines and sines within 1e-7 before the magnitude's one
// rounding; non-finite inputs and phases beyond ±8192 take the C library's functions. [any thread] No allocation, no
// locks. Outputs may not overlap the inputs. A count of 0 or less writes nothing.

// phase[k] = atan2(im, re) of pair k, in −π..π.
MKERNEL(MArray_Phase_Float, void, (float const* pairs, float* phase, int count), (pairs, phase, count))
// magnitude[k] = √(re² + im²) of pair k (no overflow of the squares).
MKERNEL(MArray_Magnitude_Float, void, (float const* pairs, float* magnitude, int count), (pairs, magnitude, count))
// Both of the above.
MKERNEL(MArray_CartesianToPolar_Float, void, (float const* pairs, float* magnitude, float* phase, int count),
        (pairs, magnitude, phase, count))
// Pair k = (magnitude[k]·cos(phase[k]), magnitude[k]·sin(phase[k])), each product rounded once.
MKERNEL(MArray_PolarToCartesian_Float, void, (float const* magnitude, float const* phase, float* pairs, int count),
        (magnitude, phase, pairs, count))
// The polar form above from double magnitudes and phases, each rounded to float first, added onto the pairs: pair k
// += (float(magnitude[k])·cos(float(phase[k])), float(magnitude[k])·sin(float(phase[k]))), the products rounded once,
// then the sums; `copy` (when given, apart from the pairs) takes the resulting pairs.
MKERNEL(MArray_AddPolarDouble_Float, void,
        (double const* magnitude, double const* phase, float* pairs, float* copy, int count),
        (magnitude, phase, pairs, copy, count))
// The same onto a scaled source instead of the pairs' own values: the sums s_k = (float(source[2k]·gain) + re_k,
// float(source[2k+1]·gain) + im_k) as above; pair k = s_k·scale (one more rounding; a scale of 1 keeps the sums),
// `copy` (when given) takes s_k unscaled; each magnitude read is then +0. The source may not overlap the pairs.
MKERNEL(MArray_AddPolarDoubleOnto_Float, void,
        (double* magnitude, double const* phase, float const* source, float gain, float scale, float* pairs,
         float* copy, int count),
        (magnitude, phase, source, gain, scale, pairs, copy, count))
