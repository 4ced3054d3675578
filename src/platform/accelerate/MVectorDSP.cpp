/*
 * Runs element-wise arithmetic, conversions and reductions over arrays the caller owns, keeping no
 * state between calls, so they need no set order. The element-wise loops read the inputs at index
 * i before storing the result at i, which is what makes working in place possible. Both strided
 * squares share SquareStrided, Maximum hands short arrays and zero results to MaximumWithIndex,
 * and Minimum is MinimumWithIndex without the index. Maximum and MaximumMagnitude work in explicit
 * lanes because a maximum hardly depends on order, whereas Sum stays strictly sequential because
 * float rounding does.
 */
#include "platform/accelerate/MVectorDSP.h"

#include "platform/accelerate/MElementwiseClones.h"

#include <cmath>
#include <cstring>

// The element-wise products and sums the frame processors run on every hop also have an AVX2 build
// (VH_ELEMENTWISE_CLONES), picked at load.

namespace MVectorDSP
{
  void Square(float const* a, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] * a[i];
  }

  // Unit strides get a loop of their own, over contiguous data the compiler can vectorise.
  // Otherwise offsets are formed in long, so where long is wider than int a large k·stride does
  // not overflow int. With strideA 2 and strideC 3, k = 2 stores a[4]² in c[6].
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

  void SquareRoot(float const* a, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = std::sqrt(a[i]);
  }

  void Logarithm(float const* a, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = std::log(a[i]);
  }

  void Divide(float const* a, float const* b, float* c, int count)
  {
    // A zero divisor is not tested for: IEEE division gives an infinity, or NaN for 0/0.
    for (int i = 0; i < count; ++i)
      c[i] = a[i] / b[i];
  }

  VH_ELEMENTWISE_CLONES
  void MultiplyAdd(float const* a, float const* b, float const* c, float* d, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      // The product has its own statement because C++ contraction works within one expression:
      // written as a[i] * b[i] + c[i], it could become a fused operation that rounds once and
      // changes the last bits.
      float product = a[i] * b[i];
      d[i] = product + c[i];
    }
  }

  VH_ELEMENTWISE_CLONES
  void ScalarMultiply(float const* a, float scalar, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] * scalar;
  }

  void ScalarAdd(float const* a, float scalar, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] + scalar;
  }

  VH_ELEMENTWISE_CLONES
  void Multiply(float const* a, float const* b, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] * b[i];
  }

  void Subtract(float const* a, float const* b, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] - b[i];
  }

  void Clip(float const* a, float low, float high, float* c, int count)
  {
    // With low −1 and high 1, 3 becomes 1 and NaN becomes −1. The upper limit is applied last, so
    // if low exceeds high the result is high.
    for (int i = 0; i < count; ++i)
    {
      float const v = a[i] > low ? a[i] : low; // NaN fails the test and takes low
      c[i] = v < high ? v : high;
    }
  }

  void Clear(float* c, int count)
  {
    // The test must come before the cast: a count of −1 would turn into 4294967295 elements.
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
    // Order shows in the result: 1e8, 1, −1e8 sums to 0, because the 1 is lost in rounding, while
    // 1e8, −1e8, 1 sums to 1.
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
    // A double too large for float, such as 1e39, becomes an infinity under IEEE conversion.
    for (int i = 0; i < count; ++i)
      c[i] = static_cast<float>(a[i]);
  }

  VH_ELEMENTWISE_CLONES
  void Add(float const* a, float const* b, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] + b[i];
  }

  void Swap(float* a, float* b, int count)
  {
    if (a == b)
      return;
    for (int i = 0; i < count; ++i)
    {
      float const t = a[i];
      a[i] = b[i];
      b[i] = t;
    }
  }

  void Phase(float const* real, float const* imaginary, float* phase, int count)
  {
    for (int k = 0; k < count; ++k)
      phase[k] = std::atan2(imaginary[k], real[k]);
  }

  float MaximumMagnitude(float const* a, int count)
  {
    // Sixteen running maxima of |a[i]| side by side, then the lanes: the largest absolute value is one value
    // whatever the order (never a signed zero), and NaN is never taken.
    using F4 = float __attribute__((vector_size(16)));
    using I4 = int __attribute__((vector_size(16)));
    I4 const noSign = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    // Zero is a valid start because no magnitude lies below it; it is also the result for an empty
    // or all-NaN array.
    F4 best[4] = {};
    int i = 0;
    // Whole blocks of sixteen only: for a count of 35 they start at 0 and 16, and the scalar loop
    // at the end takes 32 to 34.
    for (; i + 16 <= count; i += 16)
      for (int v = 0; v < 4; ++v)
      {
        F4 x;
        // Copying through memcpy lets a have any float alignment; a direct vector load would
        // assume 16 bytes.
        std::memcpy(&x, a + i + 4 * v, sizeof x);
        x = (F4)((I4)x & noSign);
        best[v] = x > best[v] ? x : best[v];
      }
    float largest = 0.0f;
    for (int v = 0; v < 4; ++v)
      for (int l = 0; l < 4; ++l)
        if (best[v][l] > largest)
          largest = best[v][l];
    for (; i < count; ++i)
    {
      float const m = std::fabs(a[i]);
      if (m > largest)
        largest = m;
    }
    return largest;
  }

  float MaximumWithIndex(float const* a, int count, int* index)
  {
    float best = -HUGE_VALF;
    // Index 0 is preset because no element may pass the test below: an array of only NaN or −∞
    // returns −∞ with index 0. The strict comparison keeps the first of equals, so 2, 5, 5 gives
    // index 1.
    int at = count > 0 ? 0 : -1;
    for (int i = 0; i < count; ++i)
      if (a[i] > best)
      {
        best = a[i];
        at = i;
      }
    if (index)
      *index = at;
    return best;
  }

  float MinimumWithIndex(float const* a, int count, int* index)
  {
    // Mirrors MaximumWithIndex: starting from +∞, an array of only NaN or +∞ returns +∞ with index
    // 0.
    float best = HUGE_VALF;
    int at = count > 0 ? 0 : -1;
    for (int i = 0; i < count; ++i)
      if (a[i] < best)
      {
        best = a[i];
        at = i;
      }
    if (index)
      *index = at;
    return best;
  }

  float Maximum(float const* a, int count)
  {
    // Sixteen running maxima side by side (each lane keeps its first largest value, NaN never taken), then the
    // lanes in order. Only the sign of a zero maximum could depend on that order: a zero result is taken again one
    // by one.
    using F4 = float __attribute__((vector_size(16)));
    if (count < 64)
      return MaximumWithIndex(a, count, nullptr);
    F4 const lowest = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    F4 best[4] = {lowest, lowest, lowest, lowest};
    int i = 0;
    for (; i + 16 <= count; i += 16)
      for (int v = 0; v < 4; ++v)
      {
        F4 x;
        std::memcpy(&x, a + i + 4 * v, sizeof x);
        best[v] = x > best[v] ? x : best[v];
      }
    float result = -HUGE_VALF;
    for (int v = 0; v < 4; ++v)
      for (int l = 0; l < 4; ++l)
        if (best[v][l] > result)
          result = best[v][l];
    for (; i < count; ++i)
      if (a[i] > result)
        result = a[i];
    // Both zeros compare equal to 0.0f, so either sign triggers the rescan, which returns the
    // first zero in the array. Say the rest is negative, with −0 at index 1 and +0 at index 16:
    // lane 0 holds +0 and is merged first, yet the rescan gives −0.
    return result == 0.0f ? MaximumWithIndex(a, count, nullptr) : result;
  }

  float Minimum(float const* a, int count)
  {
    return MinimumWithIndex(a, count, nullptr);
  }

  void SineCosine(float const* a, float* s, float* c, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      double x = a[i]; // read before either output may overwrite it
      s[i] = float(std::sin(x));
      c[i] = float(std::cos(x));
    }
  }

  void Sine(float const* a, float* c, int count)
  {
    // The C library's float sine: within an ulp, and several times faster than the double sine rounded.
    for (int i = 0; i < count; ++i)
      c[i] = std::sin(a[i]);
  }

  void SineCosine(double const* a, double* s, double* c, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      // Held in a local so that c[i] still gets the cosine of the original value when s is a.
      double x = a[i];
      s[i] = std::sin(x);
      c[i] = std::cos(x);
    }
  }

  void Sine(double const* a, double* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = std::sin(a[i]);
  }

  void ScalarMultiply(double const* a, double scalar, double* c, int count)
  {
    for (int i = 0; i < count; ++i)
      c[i] = a[i] * scalar;
  }
} // namespace MVectorDSP
