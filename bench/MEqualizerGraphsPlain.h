#pragma once

// The reference for the equalizer curve paint: the same evaluations in a plain std::complex<double> loop.

#include <vector>

namespace MEqualizerGraphsPlain
{
  struct Section
  {
    double b0, b1, b2, a1, a2; ///< a1, a2 the added feedback weights
  };
  /// 20·log10 of the product of the sections' magnitudes at each frequency (log10 Hz in `x`), into `out`.
  void Curve(std::vector<Section> const& sections, double sampleRate, double const* x, double* out, int columns);
}
