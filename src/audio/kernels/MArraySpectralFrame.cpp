// Per-bin steps of the spectral modules' frames, one source for the three builds. Plain element loops the compiler
// vectorises with each build's registers; no fused operations (-ffp-contract=off), so every build gives the same bits.
#include "audio/kernels/MKernelBuild.h"

#include "audio/envelopes/MInterpolation.h"

void MKERNEL_NAME(MArray_CompressQuartic_Float)(float* magnitudes, int count, float peak,
                                               MInterpolation::FourthOrder const& lower,
                                               MInterpolation::FourthOrder const& upper, double split)
{
  MInterpolation::FourthOrder const lo = lower, hi = upper;
  double const p = peak;
  for (int j = 0; j < count; ++j)
  {
    double const s = __builtin_sqrt(double(magnitudes[j]) / p);
    double const a = lo.Get(s), b = hi.Get(s);
    double const y = s < split ? a : b;
    magnitudes[j] = float(y * y * p);
  }
}

void MKERNEL_NAME(MArray_WhitenMagnitudes_Float)(float* magnitudes, double* power, int count, double q, double floor,
                                                double amount)
{
  for (int j = 0; j < count; ++j)
  {
    double const x = magnitudes[j];
    float const p = float(x) * float(x);
    double const s = double(p) + (power[j] - double(p)) * q;
    power[j] = s;
    double const root = __builtin_sqrt(s);
    magnitudes[j] = float(x + (x / (root < floor ? floor : root) - x) * amount);
  }
}

void MKERNEL_NAME(MArray_BinFrequencies_Float)(float const* phase, double* previous, double* frequency, int from,
                                              int to, double advance, double binWidth)
{
  constexpr double Pi = 3.141592653589793;
  constexpr double Largest = 1.7976931348623157e308;
  for (int k = from; k < to; ++k)
  {
    double const raw = phase[k] - (previous[k] + advance * k);
    previous[k] = phase[k];
    double const d = __builtin_fabs(raw) <= Largest ? raw : 0.0;
    int const m = (int(__builtin_fabs(d) / Pi) + 1) / 2;
    double const wrapped = d - 2 * Pi * double(m) * (d < 0 ? -1 : 1);
    frequency[k] = (k + wrapped / advance) * binWidth;
  }
}
