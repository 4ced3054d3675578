#include "audio/buffers/MAudioBuffer.h"

#include <cmath>

namespace
{
  double AudioSampleTransformNone(double v)
  {
    return v;
  }

  double AudioSampleTransformAbs(double v)
  {
    return std::fabs(v);
  }

  double AudioSampleTransformSqr(double v)
  {
    return v * v;
  }

  /// −80 dB … 0 dB onto 0 … 1: 20 / (80 · ln 10) per neper; the floor is 0.0001 in single precision.
  double AudioSampleTransformdBLR1(double v)
  {
    double const a = std::fabs(v);
    return a >= 0.00009999999747378752 ? 1.0 + std::log(a) * 0.10857362047581297 : 0.0;
  }

  /// −120 dB … 0 dB onto 0 … 1: 20 / (120 · ln 10) per neper; the floor is 1e-6 in single precision.
  double AudioSampleTransformdBLR0(double v)
  {
    double const a = std::fabs(v);
    return a >= 9.999999974752427e-7 ? 1.0 + std::log(a) * 0.07238241365054197 : 0.0;
  }
} // namespace

double (*MAudioBuffer::GetBitmapTransformation(BitmapTransformation::Enum transformation) noexcept)(double)
{
  switch (transformation)
  {
  case BitmapTransformation::Abs:
    return AudioSampleTransformAbs;
  case BitmapTransformation::Sqr:
    return AudioSampleTransformSqr;
  case BitmapTransformation::dBLR1:
    return AudioSampleTransformdBLR1;
  case BitmapTransformation::dBLR0:
    return AudioSampleTransformdBLR0;
  default:
    return AudioSampleTransformNone;
  }
}
