#pragma once

// The sampling rules bitmaps and alpha masks share, so a resized mask matches a resized bitmap channel for channel:
// positions limited to the raster, the 8-bit bilinear mix and the clamped Catmull-Rom curve.

namespace MSamplingRules
{
  /// A sampling position limited to 0..last; NaN gives 0.
  inline float ClampPosition(float v, int last) noexcept
  {
    if (!(v >= 0.0f))
      return 0.0f;
    return v > float(last) ? float(last) : v;
  }

  /// (b × w + a × (255 − w)) / 256.
  inline unsigned char Mix(unsigned char a, unsigned char b, unsigned w) noexcept
  {
    return static_cast<unsigned char>((b * w + a * (255 - w)) >> 8);
  }

  /// The Catmull-Rom curve through four values at t, limited to 0..255 and truncated.
  inline float CatmullRom(float p0, float p1, float p2, float p3, float t) noexcept
  {
    float const s = (p2 - p0) * (t * 0.5f) + p1 +
                    t * t * (2.0f * p2 + p0 + 0.5f * (((p1 - p2) * 3.0f - p0 + p3) * t + (-5.0f * p1 - p3)));
    if (s <= 0.0f)
      return 0.0f;
    if (s >= 255.0f)
      return 255.0f;
    return float(int(s));
  }
} // namespace MSamplingRules
