// The level follower's smoothing in the logarithmic domain, as two vector passes around its sequential step: the
// logarithms of a block of targets before it, the exponentials of the log-domain results after it; and the plain
// exponential the gain computer maps its logarithmic curve back with.
// Default: the library's logf, expf and exp per element; 8-wide: the logarithm and the marked exponentials by base-2
// polynomials (the exponent split off exactly, the marked pass's in double; within 2.5e-7 and 1e-7 relative), the
// plain exponential by the lane exponential, special values and results past 2^±125 as the lane forms give them (a
// few units in the last place from the library's; the last count mod 4 or 8 elements as Default).
// [any thread, audio thread included] No allocation. A count of 0 or less changes nothing.

/// logs[i] = ln(values[i] + offset), the sum rounded to float. `logs` may be `values`.
MKERNEL(MFollower_OffsetLog_Float, void, (float const* values, float* logs, int count, float offset),
        (values, logs, count, offset))
/// Where envelope[i] is negative (the follower's mark of a sample it smoothed in the log domain):
/// envelope[i] = min(high, max(low, e^logs[i] rounded to float)), a NaN staying NaN; other elements are unchanged.
MKERNEL(MFollower_ExpMarked_Float, void, (double const* logs, float* envelope, int count, float low, float high),
        (logs, envelope, count, low, high))
/// out[i] = e^values[i]. `out` may be `values`.
MKERNEL(MFollower_Exp_Float, void, (float const* values, float* out, int count), (values, out, count))
