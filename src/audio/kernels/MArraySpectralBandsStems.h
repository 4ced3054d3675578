// Per-bin steps of the spectral crossover's frames. [any thread, audio thread included] No allocation, no locks.
// Counts of 0 or less write nothing. Every step is written without fused operations, so the three builds give the
// same bits.

// decibels[k] = ln(max(levels[k], 1e-15))·(20/ln 10) in float: the logarithm by m·2^e with m within [√½, √2), the
// degree-8 series of ln(1 + x) − x + x²/2 over x³, then one product (within 2.5 float steps of 20·log10, 1.7 seen);
// a NaN level stays NaN and +∞ stays +∞. decibels may be levels.
MKERNEL(MArray_LevelDecibels_Float, void, (float const* levels, float* decibels, int count),
        (levels, decibels, count))
// Every band of the spectral crossover at once: pair k of band b, out[b][2k] and out[b][2k + 1], is pair k scaled by
// band b's gain at decibels[k]. Band b's gain in dB is the prefix Σ_{j<b} min(s·(level − upper[j]), 0) plus the
// suffix Σ_{j=b}^{bands−2} min(s·(lower[j] − level), 0), each summed in double (the suffix from the last term back),
// added and rounded to float; the gain is then e^(dB·ln 10/20) as MArray_ScalePairsByBandGain_Float takes it. An
// out row may be pairs. At most 64 bands (more write nothing); upper and lower hold bands − 1
// values.
MKERNEL(MArray_ScalePairsIntoBands_Float, void,
        (float const* pairs, float const* decibels, float* const* out, int bands, int count, double steepness,
         double const* upper, double const* lower),
        (pairs, decibels, out, bands, count, steepness, upper, lower))
// MArray_ScalePairsIntoBands_Float with every value then times `scale`, a product of its own (the bits of that
// kernel followed by a product pass).
MKERNEL(MArray_ScalePairsIntoBandsScaled_Float, void,
        (float const* pairs, float const* decibels, float* const* out, int bands, int count, double steepness,
         double const* upper, double const* lower, float scale),
        (pairs, decibels, out, bands, count, steepness, upper, lower, scale))
// One push of a row of moving-sum windows, one window per bin, all at the same slot: before[k] = sums[k], then
// sums[k] = x[k] + (sums[k] − slot[k]) in double and slot[k] = x[k]. Returns 1 when a new sum is not finite (an
// infinity or a NaN entered or is still in a window: the caller recounts those), else 0. No row may overlap another.
MKERNEL(MArray_PushWindowRow_Float, int,
        (float const* x, float* slot, double* sums, double* before, int count), (x, slot, sums, before, count))
// The transient detectors' rise after a push, per bin in double: b = max(before·scale, 1e-8), a = max(sums·scale,
// 1e-8)/b, τ = float(min((a − 1)·sensitivity, limit)/limit) when a > 1 and limit > 0, else 0; held = max(held·decay,
// τ) and out = float(min(held, 1)). No row may overlap another.
MKERNEL(MArray_TransientRise_Float, void,
        (double const* before, double const* sums, double* held, float* out, int count, double scale,
         double sensitivity, double limit, double decay),
        (before, sums, held, out, count, scale, sensitivity, limit, decay))
