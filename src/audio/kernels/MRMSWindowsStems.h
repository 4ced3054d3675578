// The moving-average windows' passes over a stretch of their ring (audio/dynamics/MRMS.h), one source for the three
// builds: the same operations in the same order in each, so every build gives the same bits.
// [any thread, audio thread included] No allocation. A count of 0 or less changes nothing.

/// d[j] = double(x[j]) − double(ring[j]), then ring[j] = x[j]: the ring half of `count` pushes. Neither x nor d may
/// overlap the ring's stretch.
MKERNEL(MRMS_RingDifferences_Float, void, (float const* x, float* ring, double* d, int count), (x, ring, d, count))
/// The running sums on `sum` of d[0 .. count), in place: MRMS::AddFour's groups of four from d[0], the last count mod
/// 4 one addition each. Returns the last sum (`sum` for no values).
MKERNEL(MRMS_GroupedSums_Double, double, (double sum, double* d, int count), (sum, d, count))
/// MRMS_GroupedSums_Double of the differences double(x[j]) − double(old[j]), formed on the way, into sums[j]; sums
/// must not overlap x or old. Returns the last sum.
MKERNEL(MRMS_GroupedDifferenceSums_Float, double,
        (double sum, float const* x, float const* old, double* sums, int count), (sum, x, old, sums, count))
/// out[j] = max(float(sums[j])·scale, 0) (a NaN stays NaN), its square root when `root` is set (correctly rounded):
/// a window's averages, or its RMS when fed squares.
MKERNEL(MRMS_Averages_Float, void, (double const* sums, float* out, int count, float scale, int root),
        (sums, out, count, scale, root))
