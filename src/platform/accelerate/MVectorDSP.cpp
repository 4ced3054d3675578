#include "platform/accelerate/MVectorDSP.h"

#include <cmath>
#include <cstring>

namespace MVectorDSP
{
  void Square(float const* a, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] * a[i];
  }

  template<class T>
  static void SquareStrided(T const* a, int strideA, T* c, int strideC, int count)
  {
    if (strideA == 1 && strideC == 1)
      for (int i = 0; i < count; ++i)
        c[i] = a[i] * a[i];
    else
      for (long k = 0; k < count; ++k)
        c[k * strideC] = a[k * strideA] * a[k * strideA];
  }

  void Square(float const* a, int strideA, float* c, int strideC, int count)
  {
    SquareStrided(a, strideA, c, strideC, count);
  }

  void Square(double const* a, int strideA, double* c, int strideC, int count)
  {
    SquareStrided(a, strideA, c, strideC, count);
  }

  void Exponential(float const* a, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = std::exp(a[i]);
  }

  void Exponential(double const* a, double* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = std::exp(a[i]);
  }

  void MultiplyAdd(float const* a, float const* b, float const* c, float* d, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      float product = a[i] * b[i];
      d[i] = product + c[i];
    }
  }

  void ScalarMultiply(float const* a, float scalar, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] * scalar;
  }

  void Clear(float* c, int count)
  {
    if (count > 0)
      std::memset(c, 0, sizeof(float) * static_cast<unsigned>(count));
  }

  void Clear(double* c, int count)
  {
    if (count > 0)
      std::memset(c, 0, sizeof(double) * static_cast<unsigned>(count));
  }

  void Fill(double value, double* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = value;
  }

  void Fill(float value, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = value;
  }

  float Sum(float const* a, int count)
  {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
      sum += a[i];
    return sum;
  }

  void ConvertToDouble(float const* a, double* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i];
  }

  void ConvertToFloat(double const* a, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = static_cast<float>(a[i]);
  }
}
