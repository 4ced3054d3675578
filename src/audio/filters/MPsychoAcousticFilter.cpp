/*
 * Builds two fixed weighting filters as chains of sections designed for the given sample rate, and
 * runs blocks through them with the caller's states. Initialize fills Filters and FilterCount,
 * which Process hands to the chain kernel, so it must run first and again when the rate changes.
 */
#include "audio/filters/MPsychoAcousticFilter.h"

#include "audio/kernels/MKernels.h"

#include <cmath>

MPsychoAcousticFilter::Definition const MPsychoAcousticFilter::FilterDefinitions[4] = {
    {0.273167, MFilterType::HighPass, 1.973123, 0.0},
    {0.457839, MFilterType::LowShelf, 1.347759, -17.494531},
    {2.248291, MFilterType::Peak, 3.137128, -3.0},
    {0.41, MFilterType::HighShelf, 3.805944, 13.152},
};

void MPsychoAcousticFilter::Initialize(double sampleRate)
{
  for (int i = 0; i < 4; ++i)
  {
    Definition const& d = FilterDefinitions[i];
    // The table holds base-10 logarithms: 2.248291 becomes about 177 Hz.
    double const f = std::pow(10.0, d.LogFrequency);
    MFilter& filter = Filters[i];
    if (f > 0.5 * sampleRate)
    {
      // Above Nyquist the design has no meaning: the section is a wire.
      filter.B0 = 1.0;
      filter.B1 = filter.B2 = filter.A1 = filter.A2 = 0.0;
      // Initialize is bypassed here, so the flag is set by hand to have the kernels refresh their
      // precomputed arrays.
      filter.Changed = true;
    }
    else
      filter.Initialize(MFilterType::Enum(d.Type), d.Gain, f, sampleRate, d.Q);
  }
  FilterCount = 4;
}

void MPsychoAcousticFilter::Process(MFilterState* states, float const* in, float* out, int n) noexcept
{
  MFilterMultiProcessSamplesPtr(Filters, states, FilterCount, in, out, n, 0);
}

void MPsychoAcousticFilterITU1770::Initialize(double sampleRate)
{
  Filters[0].Initialize(MFilterType::HighShelf, 4.0, 1501.5, sampleRate, 0.7072);
  Filters[1].Initialize(MFilterType::HighPass, 0.0, 38.05, sampleRate, 0.5);
  constexpr double Normalisation = 1.0049859725991726;
  // Scaling the numerator alone raises the level by about 0.043 dB and leaves the poles alone.
  // Initialize has just rewritten these weights, so repeated calls do not accumulate the factor.
  Filters[1].B0 *= Normalisation;
  Filters[1].B1 *= Normalisation;
  Filters[1].B2 *= Normalisation;
  Filters[1].Changed = true;
  FilterCount = 2;
}

void MPsychoAcousticFilterITU1770::Process(MFilterState* states, float const* in, float* out, int n) noexcept
{
  MFilterMultiProcessSamplesPtr(Filters, states, FilterCount, in, out, n, 0);
}
