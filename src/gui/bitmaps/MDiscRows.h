#pragma once

// The rows and edge coverages of the antialiased discs, shared by the alpha masks and the software drawer: row dy
// of a disc of radius r spans −w … w with w = trunc(sqrtf(r² − (|dy| − 0.5)²) + 0.5), and a pixel (dx, dy) that
// gets a computed coverage has round-half-even(255 × clamp(r + 1 − sqrtf(dx² + dy²), 0, 1)). Single precision
// throughout; the squares are formed in 64 bits so that radii up to the int range are defined.

#include <algorithm>
#include <cmath>

namespace MDiscRows
{
  /// Half-width of row `dy` of the disc of radius `r` (≥ 0).
  inline long long HalfWidth(long long r, long long dy) noexcept
  {
    float const t = float(dy < 0 ? -dy : dy) - 0.5f;
    float const inside = float(r) * float(r) - t * t;
    return static_cast<long long>(std::sqrt(std::max(0.0f, inside)) + 0.5f);
  }

  /// Coverage 0 … 255 of the pixel (dx, dy) from the centre of the disc of radius `r`.
  inline unsigned char Coverage(long long r, long long dx, long long dy) noexcept
  {
    float d = std::min(1.0f, float(r) + 1.0f - std::sqrt(float(dx * dx + dy * dy)));
    if (d < 0)
      d = 0;
    return static_cast<unsigned char>(static_cast<int>(std::nearbyint(d * 255.0f)));
  }
} // namespace MDiscRows
