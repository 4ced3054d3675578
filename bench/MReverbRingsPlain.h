#pragma once

// The plain floors of the random-matrix network and the vibrato, in a unit of their own compiled at -O3 so the
// compiler cannot see through the benchmark.

namespace ReverbRingsPlain
{
  /// The network's mixing work over one chunk of m samples: mix[i·stride + t] += matrix[i·n + k] · y[k·stride + t]
  /// for every row i and column k, n² multiply-adds per sample, as one plain loop nest. A stride a little above m
  /// keeps the rows off each other's 4 KiB address sets.
  void MatrixMix(float const* matrix, float const* y, float* mix, int n, int m, int stride) noexcept;

  /// The vibrato's work as one plain loop over a power-of-two ring of `size` floats with its write index: per
  /// sample the sine of the phase, the cubic read at 3 + depth·(1 − sin) samples back and the write. Returns the
  /// phase after the block.
  double CubicVibrato(float* ring, int size, int& write, float const* in, float* out, int n, double phase, double step,
                      int depth) noexcept;
} // namespace ReverbRingsPlain
