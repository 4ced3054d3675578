/*
 * Stateless loops that write count floats or doubles to dst, four mapping src element by element
 * and the last generating a ramp; a count of zero or less writes nothing.
 */
#include "MValueKernelsPlain.h"

namespace MValueKernelsPlain
{
  void MultiplyThenAddFloat(float* dst, float const* src, int count, float factor, float offset)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = src[i] * factor + offset;
  }

  void MultiplyThenAddDouble(double* dst, double const* src, int count, double factor, double offset)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = src[i] * factor + offset;
  }

  void Sqr4Float(float* dst, float const* src, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      float square = src[i] * src[i];
      dst[i] = square * square;
    }
  }

  void Sqr4Double(double* dst, double const* src, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      double square = src[i] * src[i];
      dst[i] = square * square;
    }
  }

  void CopyIncreasingFloat(float* dst, int count, double start, double step)
  {
    // Computing each value from i in double keeps rounding errors from accumulating: start 1 and
    // step 0.5 give 1, 1.5, 2.
    for (int i = 0; i < count; ++i)
      dst[i] = float(start + i * step);
  }
} // namespace MValueKernelsPlain
