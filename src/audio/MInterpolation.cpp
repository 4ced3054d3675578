/*
 * Builds the windowed-sinc table once at load and resizes sample arrays by linear interpolation.
 * The in-place resize picks its direction of travel so that no sample is overwritten before it is
 * read, and the out-of-place form is built on top of it.
 */
#include "audio/MInterpolation.h"

#include "platform/ipp/MPerformancePrimitives.h"

#include <array>
#include <cmath>

namespace
{
  // Kernel parameters: K(x) = PeakValue · sinc(Cutoff · x) · I0(Beta · √(1 − (x / Half)²)) / I0(Beta), with sinc(t) =
  // sin(πt) / (πt). They reproduce the reference kernel's values to within 3·10⁻⁷.
  constexpr double PeakValue = 0.8314723729548406;
  constexpr double Cutoff = 0.83147068581461059;
  constexpr double Beta = 10.087914232895161;
  constexpr double Pi = 3.141592653589793;

  std::array<double, MInterpolation::SincCount> MakeSincTable()
  {
    std::array<double, MInterpolation::SincCount> table{};
    // The window ends at the last entry, 2463 / 128 ≈ 19.24 samples.
    double const half = double(MInterpolation::SincCount - 1) / MInterpolation::SincResolution;
    double const norm = std::cyl_bessel_i(0.0, Beta);
    // Set directly, because sin(t) / t would be 0 / 0 at distance 0.
    table[0] = PeakValue;
    for (int i = 1; i < MInterpolation::SincCount - 1; ++i)
    {
      double x = double(i) / MInterpolation::SincResolution;
      double t = Pi * Cutoff * x;
      double r = x / half;
      double window = std::cyl_bessel_i(0.0, Beta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) / norm;
      table[std::size_t(i)] = PeakValue * std::sin(t) / t * window;
    }
    table[MInterpolation::SincCount - 1] = 0.0;
    return table;
  }

  // Filled during dynamic initialisation, so static initialisers in other source files must not
  // rely on its values.
  std::array<double, MInterpolation::SincCount> const SincTable = MakeSincTable();

  inline void Interpolate(float* data, int i, double a) noexcept
  {
    // Reads data[k + 1] as well, so a has to stay below the index of the last source value.
    int k = int(a);
    data[i] = float(data[k] + (data[k + 1] - data[k]) * (a - k));
  }
}

double const* const MInterpolation::SincCoefficients = SincTable.data();

void MInterpolation::ResizeBuffer(float* data, int oldLength, int newLength) noexcept
{
  if (newLength < 2 || oldLength == newLength)
    return;
  int const n = newLength - 1;
  // Maps the last new index onto the last old one. Growing from 3 to 5 gives 2 / 4 = 0.5, so new
  // value 3 is read at 1.5, halfway between old values 1 and 2.
  double const step = double(oldLength - 1) * (1.0 / n);
  if (oldLength > newLength)
  {
    // Rising order: each step reads at or beyond the index it writes.
    if (newLength > 2)
      for (int i = 1; i < n; ++i)
        Interpolate(data, i, i * (double(oldLength - 1) * (1.0 / n)));
    // Written last, since earlier steps may still read data[n]: shrinking 5 to 3 takes value 1
    // from index 2.
    data[n] = data[oldLength - 1];
    return;
  }
  if (oldLength <= 0)
    return;
  if (oldLength == 1)
  {
    for (int i = 1; i < newLength; ++i)
      data[i] = data[0];
    return;
  }
  // Falling order: each step reads below the index it writes.
  data[n] = data[oldLength - 1];
  for (int i = n - 1; i >= 1; --i)
    Interpolate(data, i, i * step);
}

void MInterpolation::ResizeBufferOutPlace(float* source, int oldLength, float* destination, int newLength) noexcept
{
  if (source == destination)
  {
    ResizeBuffer(source, oldLength, newLength);
    return;
  }
  if (oldLength >= newLength)
  {
    // The source serves as the work area, as the destination has room only for the shorter result.
    // When growing, the copy comes first and the source stays untouched.
    ResizeBuffer(source, oldLength, newLength);
    MPerformancePrimitives::Copy(source, destination, newLength);
    return;
  }
  MPerformancePrimitives::Copy(source, destination, oldLength);
  ResizeBuffer(destination, oldLength, newLength);
}
