#pragma once

// Interpolation helpers of the delay lines and the resampler: the in-place linear resize of a sample array and the
// windowed-sinc kernel table of the fractional delay reader. The curve records of the envelopes join them here.

class MInterpolation
{
public:
  /// Entries of the sinc kernel per sample of distance.
  static constexpr int SincResolution = 128;
  /// Number of entries: distances 0 to 19.25 samples (exclusive).
  static constexpr int SincCount = 2464;

  /// The windowed-sinc kernel K at distance i / 128 samples: a low-pass a little below the Nyquist frequency (zero
  /// crossings about 1.2 samples apart) under a Kaiser window that ends at the last entry, which is exactly 0.
  /// Built at load; read by any thread.
  static double const* const SincCoefficients;

  /// Resamples the first `oldLength` values of `data` in place to `newLength` values by linear interpolation,
  /// keeping the first and last value. Nothing for newLength below 2 or equal lengths; growing from one value
  /// repeats it. The caller provides room for max(oldLength, newLength) values. [any thread] No allocation.
  static void ResizeBuffer(float* data, int oldLength, int newLength) noexcept;

  /// The same into `destination` (room for newLength values). When source and destination differ and the length
  /// shrinks, the source is resized in place first, so it changes too. [any thread] No allocation.
  static void ResizeBufferOutPlace(float* source, int oldLength, float* destination, int newLength) noexcept;
};
