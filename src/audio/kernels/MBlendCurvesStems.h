// The clamped-sine blend curves in one pass over a block instead of a pass per step.
// Each element takes, in the same order and with the same single roundings, the steps of the element-wise form:
// the angle x, m = x·(−1) + factor; with `smooth` both plus (−π/2); both clamped to at most π/2 (x > π/2 ? π/2 : x);
// s and m each through the sine polynomial of MSinePolynomial.h (a + (a·t)·P(t), t = a·a); with `smooth`
// × 0.5 + 0.5. No step fuses a multiply-add, so every build gives the same bits.
// Where a clamped angle lies outside ±MSinePolynomial::Limit (or is NaN) the polynomial does not serve: the kernel
// then answers 0 and the outputs hold no result (the caller takes its library-sine path); otherwise 1.
// [any thread, audio thread included] No allocation. A count of 0 or less writes nothing and answers 1.

/// The angles of a ramp: element i's x is float(start + double(i)·step), in double precision without a fused
/// multiply-add. Writes the side-chain weights to s and the main weights to m (arrays that do not overlap).
MKERNEL(MBlendCurves_ClampedSinesRamp_Float, int,
        (double start, double step, float factor, int smooth, float* s, float* m, int count),
        (start, step, factor, smooth, s, m, count))
/// The angles ratios[i]·factor (one float rounding); `ratios` overlaps neither output and is only read.
MKERNEL(MBlendCurves_ClampedSines_Float, int,
        (float const* ratios, float factor, int smooth, float* s, float* m, int count),
        (ratios, factor, smooth, s, m, count))
/// The ramp's weights applied at once, nothing stored but the outputs: out[c][i] = main[c][i]·m + side[c][i]·s
/// (two products, then their sum) for each of `channels` channels, with s and m element i's weights as the ramp form
/// makes them. Answers 0 and writes nothing where a clamped angle leaves the polynomial's range (tested at the ramp's
/// two ends: the clamped angles are monotonic in i), where start or step is not finite, or where an output overlaps
/// another output or an input other than its own channel's main or side array lying exactly on it.
MKERNEL(MBlendCurves_ClampedSinesRampMix_Float, int,
        (double start, double step, float factor, int smooth, float const* const* main, float const* const* side,
         float* const* out, int channels, int count),
        (start, step, factor, smooth, main, side, out, channels, count))
