// Oscillator period-table readers and transformations. [any thread] They read the table of an
// MOscillatorInterpolator (8192 samples and three guards) and write out; nothing is kept between calls.
#include "audio/kernels/MOscKernelTypes.h"

// Phases: a real number r of periods becomes the unsigned 32-bit phase trunc((r − trunc(r))·4294967295) mod 2^32 (a
// negative fraction counts from the end of the period; a non-finite r gives 0). The index of a phase is phase >> 19,
// its fraction (phase & 0x7FFFF)·2^−19. Reads: linear y0 + (y1 − y0)·f (fused in the 8-wide builds) or the
// Catmull-Rom cubic, vector bodies with indices & 8191, single samples reading the guards.

/// out[i] = the linear read at the phase of start + i·increment; returns the phase after the last sample as a
/// position (phase·0x1.00000001p-32), the start phase for count <= 0. Default: every sample single; 8-wide: blocks of
/// 8, the last count mod 8 single.
MKERNEL(MOsc_GetFrom01, double,
        (MOscillatorInterpolator const& table, float* out, double start, double increment, int count),
        (table, out, start, increment, count))
/// As MOsc_GetFrom01 with the cubic read. Default: blocks of 4, the last count mod 4 single; 8-wide: blocks of 8,
/// the last count mod 8 single.
MKERNEL(MOsc_GetFrom01Cubic, double,
        (MOscillatorInterpolator const& table, float* out, double start, double increment, int count),
        (table, out, start, increment, count))
/// out[i] = the linear read at positions[i] (x = position·8192; a position of 1 or more reads its fractional part,
/// a negative or non-finite one stays inside the table). out may be positions. Blocks as MVectorize1to1.
MKERNEL(MOsc_GetFrom01ByIndices, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, int count),
        (table, out, positions, count))
/// As MOsc_GetFrom01ByIndices with the cubic read.
MKERNEL(MOsc_GetFrom01CubicByIndices, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, int count),
        (table, out, positions, count))
/// out[i] = (float)(phase_i·0x1.00000001p-32) for the phases of start + i·increment, in [0, 1]; returns
/// (double)((float)phase·2^−32) of the phase after the last sample (exactly 1.0 from phase 2^32 − 128 on), the
/// start phase so for count <= 0. Identical in every build.
MKERNEL(MOsc_GeneratePositions, double, (float* out, double start, double increment, int count),
        (out, start, increment, count))

/// Transformation 18: out[i] = −T(positions[i]) unless amounts[i >> shift] >= positions[i] (NaN flips), T the linear
/// or (cubic set) cubic read.
MKERNEL(MOscTransform_Invert, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 19: with v = T(positions[i]), a = amounts[i >> shift] and t = 2a − 1: out[i] = v below t, else
/// the value turned within the band from t to 1, (1 − v) + t in vector blocks and (a + a) − v in single samples.
MKERNEL(MOscTransform_InvertVertical, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))

// Warping transformations: positions and amounts as the inversions take them (amounts[i >> shift]); vector
// quotients by a refined reciprocal estimate, the 8-wide lanes' powers, sines and cosines by the lane approximations,
// single samples dividing exactly and calling the C library. Out-of-range amounts give non-finite positions, which
// the read keeps inside the table.
/// Transformation 1: positions mapped by two linear pieces meeting at (w, 0.5), w = 0.98·a + 0.01, then T.
MKERNEL(MOscTransform_PWM, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 2: x^p for a >= 0.5, else max(1 − (1 − x)^p, 0), p = 2^(3·|2a − 1|), then T.
MKERNEL(MOscTransform_PWMSmooth, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 3: x / w up to w = 0.99·a + 0.01, position 0 after it, then T.
MKERNEL(MOscTransform_PWMPadded, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 4: T(x·(1 + 15·m)).
MKERNEL(MOscTransform_Sync, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 5: T(x·(1 + 15·m)) times the quarter-period (Tukey ½) window of x.
MKERNEL(MOscTransform_SyncWindow, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 6: T(x·(1 + 15·m)) times the full-period (Hann) window of x.
MKERNEL(MOscTransform_SyncWindowFull, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 7: T(x)·sin(2π·x·(1 + 15·m)). out must not overlap positions.
MKERNEL(MOscTransform_SyncAM, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 8: T(x + 15·m·x²).
MKERNEL(MOscTransform_ASync, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 9: T(x + 15·m·x²) times the quarter-period window of x.
MKERNEL(MOscTransform_ASyncWindow, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 10: T(x + 15·m·x²) times the full-period window of x.
MKERNEL(MOscTransform_ASyncWindowFull, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 11: the point-symmetric power curve with exponent exp(8m − 4), then T.
MKERNEL(MOscTransform_Bend, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 12: T(m + x), unwrapped (the read wraps).
MKERNEL(MOscTransform_Phase, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 13: the table twice, the second pass from p = 0.98·m + 0.01 on, then T.
MKERNEL(MOscTransform_MirrorDouble, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 14: the PWM map of |2x − 1|, then T.
MKERNEL(MOscTransform_MirrorPWM, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 15: the smooth power map of |2x − 1|, then T.
MKERNEL(MOscTransform_MirrorSmooth, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 16 (warping): w = p below the amount, else max(1 − p, 0); out = T(w). Amount 1 plays the period
/// unchanged, 0 reverses it, a position equal to its amount reads at 1 − m.
MKERNEL(MOscTransform_Reverse, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 17: F = T(p), R = T(max(1 − p, 0)), out = F + (R − F)·m (fused in the 8-wide builds), in blocks
/// of 256 with the amount index running over the whole call. Amount 0 gives the forward read exactly.
MKERNEL(MOscTransform_ReverseBlend, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 20: v = T(p), out = t where t = 2m − 1 is above v, else v (ties and NaN keep v).
MKERNEL(MOscTransform_Maximize, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 21: v = T(p), out = v where |v| >= m, else +0 (NaN gives 0).
MKERNEL(MOscTransform_ZeroUnder, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 22: v = T(p), out = sign(v)·|v|^(20^(2m − 1)). The Default build and every single sample call
/// exp2f and powf; the 8-wide vector lanes use the lane exponential and power (a subnormal |v| gives 0 there).
MKERNEL(MOscTransform_Power, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 23 (warping): N = 100m² + 2, out = T(floor(p·N)/N). Vector lanes divide through a refined
/// reciprocal estimate, single samples exactly.
MKERNEL(MOscTransform_Quantize, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 24: out = T(p)·T(p + m), in blocks of 256 (two 256-float arrays on the stack), the product by
/// MPerformancePrimitives::MultiplyInPlace. A sum below 0 (amounts outside [0, 1]) reads through the table's safe
/// read, which keeps every index inside the period.
MKERNEL(MOscTransform_SelfAM, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 25: A = T(p), R = T(max(1 − p, 0)), out = A·(1 − m + m·R): ((R·A) − A)·m + A in the Default build,
/// A − m·(A − A·R) with two fused steps in the 8-wide builds. Amount 0 gives the plain read exactly.
MKERNEL(MOscTransform_ReversedAM, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 26: y0 = T(p), y1 = T(q(y0)) with q(y) = y/2 + 1/2 clamped to [0, 1] (NaN to 1), out =
/// y0 + m·(y1 − y0) (the multiply-add fused in the 8-wide builds).
MKERNEL(MOscTransform_Recurse1, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 27: as Recurse1 with two steps, y2 = T(q(y1)), out = y0 + m·(y2 − y0).
MKERNEL(MOscTransform_Recurse2, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 28: out = T((c + 1)·(8m² + 1/2)) with c = T(p) clamped to [−1, 1] (NaN to 1).
MKERNEL(MOscTransform_RecurseSynced1, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
/// Transformation 29: two steps of RecurseSynced1's map with the factor 2m² + 1/2, both under the same amount.
MKERNEL(MOscTransform_RecurseSynced2, void,
        (MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts, int shift,
         int count, char cubic),
        (table, out, positions, amounts, shift, count, cubic))
