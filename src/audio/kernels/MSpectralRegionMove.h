#pragma once

/// One region move of the spectral transformer's frame: bins from .. to − 1 of the analysed spectrum go to destination ..,
/// at `gain`, their phases advanced by phi0. `peak` and `bin` (the target bin) are the frame's own bookkeeping.
struct MSpectralRegionMove
{
  int peak, from, to, destination, bin;
  double gain, phi0;
};

/// What the transformer's per-peak decisions read (MArray_DecideRegionMoves_Double). Kept peak i is peak
/// order[i], at bin p = peaks[order[i]], owning bins bounds[order[i]] .. bounds[order[i] + 1] − 1; its true
/// frequency F (at least 1 Hz), target frequency and unrounded target bin are frequency[i], target[i] and moved[i],
/// its gain gain[i] (every gain is `wet` when gain is null). Magnitudes, phases and the voice's phases are by bin.
struct MSpectralMoveInputs
{
  int const* order;
  int const* peaks;
  int const* bounds;
  double const* frequency;
  double const* target;
  double const* moved;
  double const* gain;
  float const* phase;
  double const* voicePhase;
  double wet, omega, binWidth, binsPerHz;
  /// N/2: target bins lie in 1 .. end − 1.
  int end;
  /// Peaks below this bin keep their own frequency, or with killBelow are dropped (0: none).
  int fundamentalBin;
  bool keepAbove, killBelow;
  /// The voice restarts (the first loud frame after silence): its phases read as 0.
  bool restarted;
};

namespace
{
  /// nearbyint in the default rounding mode without the library call the baseline build makes for it: below 2^52
  /// the sum with 2^52 rounds to an integer (ties to even) and the difference is exact; the sign is put back, so
  /// −0.3 gives −0; larger values, infinities and NaN are their own. Internal linkage: each kernel build and the
  /// modules compile their own copy.
  inline double MSpectralRoundToNearest(double x) noexcept
  {
    constexpr double Two52 = 4503599627370496.0;
    double const magnitude = __builtin_fabs(x);
    return magnitude < Two52 ? __builtin_copysign((magnitude + Two52) - Two52, x) : x;
  }
} // namespace
