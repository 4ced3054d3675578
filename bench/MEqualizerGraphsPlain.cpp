/*
 * Evaluates each section's transfer function on the unit circle, one column at a time, keeping no
 * state between calls.
 */
#include "MEqualizerGraphsPlain.h"

#include <algorithm>
#include <cmath>
#include <complex>

void MEqualizerGraphsPlain::Curve(std::vector<Section> const& sections, double sampleRate, double const* x, double* out,
                                  int columns)
{
  for (int c = 0; c < columns; ++c)
  {
    double const w = 2 * M_PI * std::pow(10.0, x[c]) / sampleRate;
    std::complex<double> const z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    // With no sections the product stays 1, so the curve is flat at 0 dB.
    double m = 1;
    for (Section const& s : sections)
      m *= std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 - s.a1 * z1 - s.a2 * z2));
    // The floor keeps log10 finite where a zero cancels the response: 1e-10 gives -200 dB.
    out[c] = 20 * std::log10(std::max(m, 1e-10));
  }
}
