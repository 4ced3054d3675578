#pragma once
// MCrossoverLevel: the soft split of a level (dB) into bands at ascending thresholds. Around threshold k the two
// neighbouring bands share the level: each is 6 dB down at the threshold, and 6/s dB further out the nearer band is
// at 0 dB while the other is 12 dB down, the attenuation growing by s dB per dB beyond (s the steepness).
// Threads: Initialize at set-up; the gains are read-only and any thread may compute them.
#include "kernel/containers/MList.h"

#include <algorithm>

class MCrossoverLevel
{
public:
  /// Stores the band count and s = max(|slope|, 1e-6) (a steepness of 0 would make the edges infinite) and fills,
  /// for k = 0 .. bandCount − 2, Upper[k] = thresholds[k] + 6/s and Lower[k] = thresholds[k] − 6/s; both lists
  /// hold bandCount values, the rest 0. `thresholds` holds thresholdCount values; missing thresholds repeat the
  /// last one given (0 dB when none is). [set-up] Allocates.
  void Initialize(int bandCount, double const* thresholds, int thresholdCount, double slope);

  /// The gain in dB of band b for a level in dB: Σ_{k<b} min(s·(level − Upper[k]), 0) +
  /// Σ_{k=b}^{B−2} min(s·(Lower[k] − level), 0); 0 for a single band.
  float GetGainDB(int band, float level) const noexcept
  {
    // Summed in double over the stored edges and rounded once, so the gain is the same whatever the band count.
    double g = 0;
    double const v = level;
    for (int k = 0; k < band; ++k)
      g += std::min(m_steepness * (v - m_upper[k]), 0.0);
    for (int k = band; k < m_bandCount - 1; ++k)
      g += std::min(m_steepness * (m_lower[k] - v), 0.0);
    return float(g);
  }

  /// Writes band's share of n samples: each input sample times 10^(gain dB / 20) at its own level (dB); a single
  /// band copies. in and out may be the same. A band outside the range writes zeros. [audio thread]
  template<class T>
  void Process(int band, T const* in, T* out, int n, float const* level) const noexcept;

  int GetBandCount() const noexcept { return m_bandCount; }
  double const* GetUpper() const noexcept { return m_upper.GetData(); }
  double const* GetLower() const noexcept { return m_lower.GetData(); }
  double GetSteepness() const noexcept { return m_steepness; }

private:
  int m_bandCount = 0;
  MStaticList<double, 0> m_upper;
  MStaticList<double, 0> m_lower;
  double m_steepness = 0;
};
