/*
 * Turns the thresholds between neighbouring bands into a lower and an upper edge for each
 * transition, set apart by a distance that shrinks as the slope steepens.
 */
#include "audio/MCrossoverLevel.h"

#include <algorithm>
#include <cmath>

void MCrossoverLevel::Initialize(int bandCount, double const* thresholds, int thresholdCount, double slope)
{
  bandCount = std::max(bandCount, 0);
  m_bandCount = bandCount;
  double const magnitude = std::fabs(slope);
  // The floor keeps the division below finite for a zero slope.
  m_steepness = magnitude >= 1e-10 ? magnitude : 1e-10; // NaN too
  m_upper.SetCountZeroIfChanged(bandCount);
  m_lower.SetCountZeroIfChanged(bandCount);
  std::fill(m_upper.begin(), m_upper.end(), 0.0);
  std::fill(m_lower.begin(), m_lower.end(), 0.0);
  // With slope 24 the edge is 0.25, so a threshold of −20 gives −20.25 and −19.75.
  double const edge = 6 / m_steepness;
  double threshold = 0;
  for (int k = 0; k < bandCount - 1; ++k)
  {
    // Missing thresholds repeat the last one given, or 0 if there was none. The last band keeps
    // zero edges.
    if (k < thresholdCount && thresholds)
      threshold = thresholds[k];
    m_upper[k] = threshold + edge;
    m_lower[k] = threshold - edge;
  }
}
