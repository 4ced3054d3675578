/*
 * Spreads a stereo signal over bands by position, with one gain per band for the left (or mid)
 * signal and one for the right (or side). Initialize derives both gain sets and normalises their
 * sums; Process applies one band's pair to a block. When the gains are set again for the same band
 * count, each band's next block ramps from the old pair to the new one.
 */
#include "audio/crossovers/MCrossoverPanorama.h"

#include "audio/kernels/MKernels.h"
#include "kernel/system/MDebugCheck.h"

#include <algorithm>
#include <cmath>

namespace
{
  void Normalise(double* gains, int count, double target) noexcept
  {
    double sum = 0;
    for (int i = 0; i < count; ++i)
      sum += gains[i];
    // Positions outside 0 to 1 can cancel the sum; such weights stay as given rather than turn infinite.
    if (std::fabs(sum) < 1e-10)
      return;
    double const factor = target / sum;
    for (int i = 0; i < count; ++i)
      gains[i] *= factor;
  }

  // One channel of the panorama mode: a ramp from start by step per sample, a constant gain, or a copy.
  void Scale(float const* in, float* out, int n, double start, double step) noexcept
  {
    float const fStep = float(step);
    if (std::fabs(fStep) > 1e-10)
      MArray_MultiplyIncreasing_FloatPtr(out, in, n, double(float(start)), double(fStep));
    else if (std::fabs(start - 1) <= 1e-10)
    {
      if (in != out)
        std::copy(in, in + n, out);
    }
    else
      MArray_MultiplyIncreasing_FloatPtr(out, in, n, double(float(start)), 0.0);
  }
} // namespace

void MCrossoverPanorama::Initialize(int bandCount, double const* positions, bool midSide)
{
  bandCount = std::max(bandCount, 0);
  m_ramp.SetCountZeroIfChanged(bandCount);
  m_first.SetCountZeroIfChanged(bandCount);
  m_second.SetCountZeroIfChanged(bandCount);
  m_previousFirst.SetCountZeroIfChanged(bandCount);
  m_previousSecond.SetCountZeroIfChanged(bandCount);
  // The old gains have to be saved before the code below overwrites them. After a change of band
  // count they no longer belong to the same bands, so the new gains apply at once.
  if (bandCount == m_bandCount)
    for (int b = 0; b < bandCount; ++b)
    {
      m_ramp[b] = true;
      m_previousFirst[b] = m_first[b];
      m_previousSecond[b] = m_second[b];
    }
  else
    for (int b = 0; b < bandCount; ++b)
      m_ramp[b] = false;
  m_bandCount = bandCount;
  m_midSide = midSide;
  if (bandCount < 1)
    return;
  // Positions 0.25 and 0.75 give first weights 1, 0.75, 0.25 and second weights 0.25, 0.75, 1;
  // scaled to a sum of 1 they become 0.5, 0.375, 0.125 and the reverse.
  m_first[0] = 1;
  for (int k = 0; k < bandCount - 1; ++k)
  {
    m_first[k + 1] = 1 - positions[k];
    m_second[k] = positions[k];
  }
  m_second[bandCount - 1] = 1;
  // Mid/side needs half: the bands then add up to 0.5·(L + R) + 0.5·(L − R) = L.
  double const target = midSide ? 0.5 : 1.0;
  Normalise(m_first.GetData(), bandCount, target);
  Normalise(m_second.GetData(), bandCount, target);
}

void MCrossoverPanorama::Process(int band, float const* left, float const* right, float* outLeft, float* outRight,
                                 int n) noexcept
{
  if (band < 0 || band >= m_bandCount)
  {
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MCrossoverPanorama::Process: band out of range");
#endif
    if (n > 0)
    {
      std::fill(outLeft, outLeft + n, 0.0f);
      std::fill(outRight, outRight + n, 0.0f);
    }
    return;
  }
  bool const ramp = m_ramp[band];
  m_ramp[band] = false;
  if (n < 1)
    return;
  double const g1 = m_first[band];
  double const g2 = m_second[band];
  double const start1 = ramp ? m_previousFirst[band] : g1;
  double const start2 = ramp ? m_previousSecond[band] : g2;
  // The ramp stops one step short of its target, which the next block starts on: 0.2 to 0.6 over 4
  // samples runs 0.2, 0.3, 0.4, 0.5.
  double const step1 = ramp ? (g1 - start1) / n : 0.0;
  double const step2 = ramp ? (g2 - start2) / n : 0.0;
  if (m_midSide)
  {
    for (int i = 0; i < n; ++i)
    {
      // Both inputs are read before either output is written, so the block can be processed in
      // place.
      float const sum = left[i] + right[i];
      float const difference = left[i] - right[i];
      auto const m = float(double(sum) * (start1 + i * step1));
      auto const d = float(double(difference) * (start2 + i * step2));
      outLeft[i] = m + d;
      outRight[i] = m - d;
    }
    return;
  }
  Scale(left, outLeft, n, start1, step1);
  Scale(right, outRight, n, start2, step2);
}
