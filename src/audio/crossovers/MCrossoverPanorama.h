#pragma once
// MCrossoverPanorama: splits a stereo pair into bands by stereo position (weights of left and right) or, in mid/side
// mode, by weights of the sum and the difference; the bands add up to the input. New weights with an unchanged band
// count ramp linearly over each band's next block.
// Threads: Initialize at set-up, between blocks; Process on the audio thread, each band once per block. Up to 8 bands
// need no heap memory.
#include "kernel/containers/MList.h"

class MCrossoverPanorama
{
public:
  /// positions: bandCount − 1 values from 0 to 1. First gains (left, or L + R) are 1, 1 − p_0, …, 1 − p_{N−2};
  /// second gains (right, or L − R) p_0, …, p_{N−2}, 1; each list scaled to sum to 1 (0.5 in mid/side mode), left
  /// as it is when its sum is below 1e-10. With the same band count as before, each band's next block ramps from
  /// the old gains. [set-up] Allocates beyond 8 bands.
  void Initialize(int bandCount, double const* positions, bool midSide);

  /// Writes band's share of n samples of the pair (outputs may be the inputs). A pending ramp is consumed even when
  /// n < 1. A band outside the range writes zeros. [audio thread]
  void Process(int band, float const* left, float const* right, float* outLeft, float* outRight, int n) noexcept;

  int GetBandCount() const noexcept { return m_bandCount; }
  double GetFirstGain(int band) const noexcept { return m_first[band]; }
  double GetSecondGain(int band) const noexcept { return m_second[band]; }

private:
  int m_bandCount = 0;
  bool m_midSide = false;
  MStaticList<bool, 8> m_ramp;
  MStaticList<double, 8> m_first;
  MStaticList<double, 8> m_second;
  MStaticList<double, 8> m_previousFirst;
  MStaticList<double, 8> m_previousSecond;
};
