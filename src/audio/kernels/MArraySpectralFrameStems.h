// Per-bin steps of the spectral modules' frames. [any thread, audio thread included] No allocation, no locks. Counts of
// 0 or less write nothing. Every step is written without fused operations, so the three builds give the same bits.

#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MSpectralRegionMove.h"

#include <cstdint>

// The morph's quartic compressor over magnitudes, in place, in float: s = √(m[j]·(1/peak)) (1 at the peak itself),
// y = lower(s) below `split` and upper(s) from it (both evaluated, as FourthOrder::Get does, with the coefficients
// rounded to float), m[j] = y²·peak. `peak` > 0.
MKERNEL(MArray_CompressQuartic_Float, void,
        (float* magnitudes, int count, float peak, MInterpolation::FourthOrder const& lower,
         MInterpolation::FourthOrder const& upper, double split),
        (magnitudes, count, peak, lower, upper, split))
// The morph's whitening, in place: with x = m[j] and p = x·x rounded to float, the smoothed power
// S[j] = p + (S[j] − p)·q in double, then in float m[j] = x·(1 − amount) + x / max(√S[j], floor)·amount, with S[j],
// floor, amount and 1 − amount rounded to float (a NaN root is kept, as std::max keeps it).
MKERNEL(MArray_WhitenMagnitudes_Float, void,
        (float* magnitudes, double* power, int count, double q, double floor, double amount),
        (magnitudes, power, count, q, floor, amount))
// The phase-vocoder frequencies of bins from .. to − 1: d = phase[k] − (previous[k] + advance·k) in double (0 when
// not finite), wrapped into ±π by whole turns m = (⌊|d|·(1/π)⌋ + 1)/2 with d's sign,
// frequency[k] = (k + wrapped·(1/advance))·binWidth (each reciprocal rounded once); previous[k] takes phase[k]. |d| below 2^31·π (phases within ±π, advance·k within π·hop).
MKERNEL(MArray_BinFrequencies_Float, void,
        (float const* phase, float* previous, double* frequency, int from, int to, double advance, double binWidth),
        (phase, previous, frequency, from, to, advance, binWidth))
// The reverb language's spectral follower over `count` bins of interleaved pairs (re, im): with the power
// p = re·re + im·im (float, then widened), the held power P = max(P·hold, p) (the held value where p is NaN), the
// target t = √P and the level g: g = (g − t)·(t > g ? attack : release[k]) + t, magnitude[k] = g rounded to float.
// `state` holds (P, g) per bin as consecutive doubles; the release factor is per bin, attack and hold are shared.
MKERNEL(MArray_SpectralFollower_Float, void,
        (float const* pairs, double* state, double const* release, double attack, double hold, float* magnitude,
         int count),
        (pairs, state, release, attack, hold, magnitude, count))
// The follower above with the target's root in float (t = √P of P rounded to float, rounded to float, then widened;
// the rest in double as above), then every pair replaced by its level at a random phase: pair k = (g·cos θ, g·sin θ)
// with θ = 2π·draws[k]/2^32, through the nearest quadrant of the draw and the rest within ±π/4 (float polynomials of
// about 1e-7 absolute).
MKERNEL(MArray_SpectralFollowerRandomPhase_Float, void,
        (float* pairs, double* state, double const* release, double attack, double hold, unsigned const* draws,
         int count),
        (pairs, state, release, attack, hold, draws, count))
// The follower at random phases above with its draws made in the kernel and its pairs scaled: draw k is bits 16..47
// of the 48-bit linear congruential state k + 1 steps after `seed` (state·0x5DEECE66D + 11 modulo 2^48, the
// framework generator's recurrence, so the draws MRand::Next(draws, count) gives from that state), and every value of
// a pair is then multiplied by `gain` (one more rounding; a gain of 1 leaves the pairs as they are).
MKERNEL(MArray_SpectralFollowerRandomPhaseSeeded_Float, void,
        (float* pairs, double* state, double const* release, double attack, double hold, std::uint64_t seed,
         float gain, int count),
        (pairs, state, release, attack, hold, seed, gain, count))
// The seeded follower above with one release rate for every bin (the same bits as a release array of that value).
MKERNEL(MArray_SpectralFollowerRandomPhaseSeededUniform_Float, void,
        (float* pairs, double* state, double release, double attack, double hold, std::uint64_t seed, float gain,
         int count),
        (pairs, state, release, attack, hold, seed, gain, count))
// phase[i] = draws[i]·scale in double (0xFFFFFFFF read as 0), rounded once to float.
MKERNEL(MArray_PhasesFromDraws_Float, void, (unsigned const* draws, float* phase, int count, double scale),
        (draws, phase, count, scale))
// The morph's formant read, a[j] for from <= j < to times b read at x = j·φ by linear interpolation:
// a[j] = a[j]·(b[i] + (b[i + 1] − b[i])·(x − i)) with i = ⌊x⌋, the difference in float, the rest in double, rounded
// once to float. The caller keeps i + 1 inside b (x ≥ 0).
MKERNEL(MArray_MultiplyByStretched_Float, void, (float* a, float const* b, int from, int to, double phi),
        (a, b, from, to, phi))
// The transient detector's levels from its window sums: dst[i] = √max(sums[i]·scale, 0) in double, rounded once to
// float (a NaN sum stays NaN, as std::max keeps it).
MKERNEL(MArray_RootOfScaledSums_Float, void, (float* dst, double const* sums, int count, double scale),
        (dst, sums, count, scale))
// The transient detector's detection values from the smoothing window's sums after (sums) and before (previous)
// each push: a = max(sums[i]·scale, 1e-8), b = max(previous[i]·scale, 1e-8), r = a/b (1 when limit is not above 0);
// symmetric non-zero takes 1/r where r <= 1 and w = min((r − 1)·sensitivity, limit)/limit, otherwise w is that where
// r > 1 and 0 elsewhere; out[i] = w·in[i] rounded once to float when in is given, else w rounded to float. out may be
// in itself. For a positive limit w is formed as min(|a − b|/min(a, b)·(sensitivity/limit), 1), taken where a > b
// when not symmetric: one quotient, the same values at rounding only (exact a − b keeps the digits that r − 1 loses
// for close levels), NaN and infinite sums giving what the form above gives.
MKERNEL(MArray_TransientDetection_Float, void,
        (float* out, float const* in, double const* sums, double const* previous, int count, double scale,
         double sensitivity, double limit, int symmetric),
        (out, in, sums, previous, count, scale, sensitivity, limit, symmetric))
// A band of the spectral crossover: pair k scaled by the band's gain at levels[k] (dB). The gain in dB is
// MCrossoverLevel::GetGainDB's, Σ_{j<band} min(s·(level − upper[j]), 0) + Σ_{j=band}^{bands−2}
// min(s·(lower[j] − level), 0) summed in double in that order and rounded to float (its bits); then g = e^y,
// y = dB·(ln 10/20) rounded to float, and out pair k = (g·re, g·im), each product rounded once. e^y in float:
// y = n·ln 2 + r (n whole, ln 2 in two parts), e^r by its degree-7 series (about 1 ulp of expf), scaled by 2^n; 0 for
// y ≤ −87 (below −755 dB), y clamped to 88, a NaN gain stays NaN. out may be pairs; upper and lower hold bands − 1
// values.
MKERNEL(MArray_ScalePairsByBandGain_Float, void,
        (float const* pairs, float const* levels, float* out, int count, double steepness, double const* upper,
         double const* lower, int band, int bands),
        (pairs, levels, out, count, steepness, upper, lower, band, bands))
// The spectral transformer's plain region moves, in order: move i writes bins d = destination + t for
// t < min(to − from, end − destination), q = from + t, with amplitude = double(magnitude[q])·gain: where it is greater
// than M[d] (a NaN never is, nor is anything than a NaN), M[d] takes it and newPhase[d] takes double(source[q]) + phi0.
// Each move sees the ones before it. Moves read magnitude and source within 0 .. from + count and write within
// M and newPhase, which lie apart from them.
MKERNEL(MArray_MoveRegionsLouder_Double, void,
        (double* M, double* newPhase, float const* magnitude, float const* source, MSpectralRegionMove const* moves,
         int count, int end),
        (M, newPhase, magnitude, source, moves, count, end))
// The peaks of n magnitudes: the bins j = 2 .. n − 3 greater than both neighbours on each side (a NaN never is), in
// increasing order, at most `limit` of them (the first ones); returns their count. Writes peaks[0 .. limit) only
// (past the count, values that mean nothing).
MKERNEL(MArray_FindPeaks_Float, int, (float const* magnitude, int n, int* peaks, int limit),
        (magnitude, n, peaks, limit))
// The spectral transformer's per-peak decisions over `count` kept peaks (MSpectralMoveInputs), in order; returns the
// number of moves written to moves[0 ..), at most count (past it, values that mean nothing; moves[0 .. count) may be
// written). Kept peak i at bin p with frequency F, target t and unrounded bin m makes no move where !(t ≥ 1), or
// t > 20000 without keepAbove. Below the fundamental bin it makes none with killBelow, else t = F and m = p·t/F.
// Then none where !(m ≥ 1); T = m rounded to the nearest (ties to even), none outside 1 .. end − 1; with
// offset = T − p and the region lo .. hi, none where hi + offset > end or ≤ 0. Where F > t the region shrinks
// about the peak: r = t/F, a = nearest((lo − p)·r), b = nearest((hi − p)·r), bins p + a .. p + b to T + a; otherwise
// lo .. hi to lo + offset. A destination below 1 moves to 1, the region's start with it; none where the region is
// then empty. The move's gain is gain[i] (or wet), its phase step φ0 = wrap(φ[T] + ω·((t − binWidth·T)·binsPerHz
// + T)) − phase[p] (φ[T] the voice's phase, 0 when restarted; wrap takes φ into −π..π by whole turns of 2π, with
// j = ⌊|φ|·(1/π)⌋ and φ − 2π·((j + 1) div 2) with φ's sign, 0 for a non-finite φ).
MKERNEL(MArray_DecideRegionMoves_Double, int, (MSpectralMoveInputs const& in, MSpectralRegionMove* moves, int count),
        (in, moves, count))
// The peaks' region bounds over n magnitudes (n ≥ 5): bounds[0] = 1, bounds[count] = n, and between peaks a and
// b (peaks[k − 1], peaks[k], increasing) bounds[k] = b when b − a < 2, else the bin a scan of a + 1 .. b − 1 keeps,
// taking each bin smaller than the one kept: the first smallest magnitude (a NaN is never taken; one kept first
// stays). Writes bounds[0 .. count].
MKERNEL(MArray_PeakBounds_Float, void, (float const* magnitude, int n, int const* peaks, int count, int* bounds),
        (magnitude, n, peaks, count, bounds))
// The phase-vocoder frequencies of the listed bins only: MArray_BinFrequencies_Float's formula at bins[0 .. count),
// each bin at least 1, without writing `previous` (the caller keeps the phases for the next frame).
MKERNEL(MArray_PeakFrequencies_Float, void,
        (float const* phase, float const* previous, double* frequency, int const* bins, int count, double advance,
         double binWidth),
        (phase, previous, frequency, bins, count, advance, binWidth))
