/*
 * Turns ascending thresholds into pairs of edges, which Process then reads through GetGainDB to
 * weight each sample by a gain taken from that sample's own level; the edges have to be set before
 * a signal is split.
 */
#include "audio/crossovers/MCrossoverLevel.h"

#include "kernel/system/MDebugCheck.h"

#include <algorithm>
#include <cmath>

void MCrossoverLevel::Initialize(int bandCount, double const* thresholds, int thresholdCount, double slope)
{
  bandCount = std::max(bandCount, 0);
  m_bandCount = bandCount;
  double const magnitude = std::fabs(slope);
  m_steepness = magnitude >= 1e-6 ? magnitude : 1e-6; // NaN too
  m_upper.SetCountZeroIfChanged(bandCount);
  m_lower.SetCountZeroIfChanged(bandCount);
  std::fill(m_upper.begin(), m_upper.end(), 0.0);
  std::fill(m_lower.begin(), m_lower.end(), 0.0);
  // With slope 2 the edge is 3 dB: a threshold of −20 stores −17 and −23, and at level −20 both
  // neighbouring bands get 2·(−3) = −6 dB.
  double const edge = 6 / m_steepness;
  double threshold = 0;
  for (int k = 0; k < bandCount - 1; ++k)
  {
    if (k < thresholdCount && thresholds)
      threshold = thresholds[k];
    m_upper[k] = threshold + edge;
    m_lower[k] = threshold - edge;
  }
}

template<class T>
void MCrossoverLevel::Process(int band, T const* in, T* out, int n, float const* level) const noexcept
{
  if (n < 1)
    return;
  // Counting at least one band lets band 0 pass its input through when no bands are set up.
  if (band < 0 || band >= std::max(m_bandCount, 1))
  {
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MCrossoverLevel::Process: band out of range");
#endif
    std::fill(out, out + n, T(0));
    return;
  }
  if (m_bandCount <= 1)
  {
    if (in != out)
      std::copy(in, in + n, out);
    return;
  }
  constexpr double DecibelToLog = 0.11512925464970228; // ln(10) / 20
  for (int i = 0; i < n; ++i)
  {
    float const db = GetGainDB(band, level[i]);
    out[i] = T(in[i] * float(std::exp(double(db) * DecibelToLog)));
  }
}

template void MCrossoverLevel::Process<float>(int, float const*, float*, int, float const*) const noexcept;
template void MCrossoverLevel::Process<double>(int, double const*, double*, int, float const*) const noexcept;
