// Polar forms of interleaved spectra, one source for the three builds: the platform's bodies compiled with each
// build's flags.
#include "audio/kernels/MKernelBuild.h"

#include "platform/accelerate/MVectorDSPPolarBody.h"

void MKERNEL_NAME(MArray_Phase_Float)(float const* pairs, float* phase, int count)
{
  MPolarBody::Phase(pairs, phase, count);
}

void MKERNEL_NAME(MArray_Magnitude_Float)(float const* pairs, float* magnitude, int count)
{
  MPolarBody::Magnitude(pairs, magnitude, count);
}

void MKERNEL_NAME(MArray_CartesianToPolar_Float)(float const* pairs, float* magnitude, float* phase, int count)
{
  MPolarBody::CartesianToPolar(pairs, magnitude, phase, count);
}

void MKERNEL_NAME(MArray_PolarToCartesian_Float)(float const* magnitude, float const* phase, float* pairs, int count)
{
  MPolarBody::PolarToCartesian(magnitude, phase, pairs, count);
}

namespace
{
  /// +0·cos(x) and +0·sin(x) as SinCos8 and the products form them (|x| ≤ FloatPhaseLimit): zeros that carry the
  /// signs of the cosine and the sine, from SinCos8's range reduction without its polynomials. Before the quadrant's
  /// sign flip the sine is the sine polynomial (the sign of r, r itself at ±0) or the cosine polynomial (positive),
  /// the cosine the cosine polynomial or the sine polynomial (the sign of r, and +0 at r = ±0).
  inline void ZeroTimesSinCos8(MPolarBody::F8 x, MPolarBody::F8& re, MPolarBody::F8& im)
  {
    using namespace MPolarBody;
    I8 q;
    F8 r;
    QuarterTurns8(x, q, r);
    I8 const one = SplatI(1);
    I8 const swap = (q & one) != 0;
    I8 const sineSign = ~swap & (I8)r & SplatI(FloatSign);
    I8 const cosineSign = swap & (r < SplatF(0.0f)) & SplatI(FloatSign);
    im = (F8)(sineSign ^ (((q >> 1) & one) << 31));
    re = (F8)(cosineSign ^ ((((q + one) >> 1) & one) << 31));
  }

  /// Eight bins of MArray_AddPolarDouble_Float: CartesianGroup's operations on the rounded inputs, then the sums
  /// onto the pairs, or onto source·gain when a source is given; with a source the pairs take the sums times
  /// `scale`, the copy the sums. Eight magnitudes of +0 (the gaps a frame's moves leave) take only the signs of the
  /// cosines and sines. With `cleared` the magnitudes read are set to +0 there.
  inline void AddPolarEight(double const* magnitude, double const* phase, float* pairs, float* copy,
                            float const* source = nullptr, float gain = 0.0f, float scale = 1.0f,
                            double* cleared = nullptr)
  {
    using namespace MPolarBody;
    using F4 = float __attribute__((vector_size(16)));
    D4 m0, m1, p0, p1;
    __builtin_memcpy(&m0, magnitude, sizeof m0);
    __builtin_memcpy(&m1, magnitude + 4, sizeof m1);
    if (cleared)
    {
      D4 const zero = {};
      __builtin_memcpy(cleared, &zero, sizeof zero);
      __builtin_memcpy(cleared + 4, &zero, sizeof zero);
    }
    __builtin_memcpy(&p0, phase, sizeof p0);
    __builtin_memcpy(&p1, phase + 4, sizeof p1);
    F4 const mf0 = __builtin_convertvector(m0, F4), mf1 = __builtin_convertvector(m1, F4);
    F4 const pf0 = __builtin_convertvector(p0, F4), pf1 = __builtin_convertvector(p1, F4);
    F8 const m = __builtin_shufflevector(mf0, mf1, 0, 1, 2, 3, 4, 5, 6, 7);
    F8 const x = __builtin_shufflevector(pf0, pf1, 0, 1, 2, 3, 4, 5, 6, 7);
    I8 const far = ~(AbsF(x) <= SplatF(FloatPhaseLimit));
    F8 re, im;
    if (!AnySet(far | ((I8)m != SplatI(0))))
      ZeroTimesSinCos8(x, re, im);
    else
    {
      F8 s, c;
      SinCos8(x, s, c);
      re = m * c;
      im = m * s;
    }
    F8 lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
    F8 hi = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
    if (AnySet(far))
    {
      float out[16];
      __builtin_memcpy(out, &lo, sizeof lo);
      __builtin_memcpy(out + 8, &hi, sizeof hi);
      for (int i = 0; i < 8; ++i)
        if (!(__builtin_fabsf(x[i]) <= FloatPhaseLimit))
        {
          double const v = x[i];
          out[2 * i] = m[i] * float(__builtin_cos(v));
          out[2 * i + 1] = m[i] * float(__builtin_sin(v));
        }
      __builtin_memcpy(&lo, out, sizeof lo);
      __builtin_memcpy(&hi, out + 8, sizeof hi);
    }
    F8 a, b;
    __builtin_memcpy(&a, source ? source : pairs, sizeof a);
    __builtin_memcpy(&b, (source ? source : pairs) + 8, sizeof b);
    if (source)
    {
      a = a * SplatF(gain);
      b = b * SplatF(gain);
    }
    a = lo + a;
    b = hi + b;
    if (copy)
    {
      __builtin_memcpy(copy, &a, sizeof a);
      __builtin_memcpy(copy + 8, &b, sizeof b);
    }
    if (source)
    {
      a = a * SplatF(scale);
      b = b * SplatF(scale);
    }
    __builtin_memcpy(pairs, &a, sizeof a);
    __builtin_memcpy(pairs + 8, &b, sizeof b);
  }
} // namespace

void MKERNEL_NAME(MArray_AddPolarDouble_Float)(double const* magnitude, double const* phase, float* pairs, float* copy,
                                              int count)
{
  // Eight bins at a time; the last ones through the same steps on a padded copy (0 magnitudes and phases), so every
  // bin gets the same bits, and a phase beyond the fast path takes the float form's library fallback.
  int k = 0;
  for (; k + 8 <= count; k += 8)
    AddPolarEight(magnitude + k, phase + k, pairs + 2 * k, copy ? copy + 2 * k : nullptr);
  if (k < count)
  {
    double m[8] = {}, p[8] = {};
    float y[16] = {};
    int const rest = count - k;
    __builtin_memcpy(m, magnitude + k, sizeof(double) * std::size_t(rest));
    __builtin_memcpy(p, phase + k, sizeof(double) * std::size_t(rest));
    __builtin_memcpy(y, pairs + 2 * k, sizeof(float) * std::size_t(2 * rest));
    AddPolarEight(m, p, y, nullptr);
    __builtin_memcpy(pairs + 2 * k, y, sizeof(float) * std::size_t(2 * rest));
    if (copy)
      __builtin_memcpy(copy + 2 * k, y, sizeof(float) * std::size_t(2 * rest));
  }
}

void MKERNEL_NAME(MArray_AddPolarDoubleOnto_Float)(double* magnitude, double const* phase, float const* source,
                                                   float gain, float scale, float* pairs, float* copy, int count)
{
  // The magnitudes are cleared as they are read, while their lines are in the cache: the caller's next frame starts
  // from zeros without a pass of its own.
  int k = 0;
  for (; k + 8 <= count; k += 8)
    AddPolarEight(magnitude + k, phase + k, pairs + 2 * k, copy ? copy + 2 * k : nullptr, source + 2 * k, gain, scale,
                  magnitude + k);
  if (k < count)
  {
    double m[8] = {}, p[8] = {};
    float x[16] = {}, y[16] = {}, c[16] = {};
    int const rest = count - k;
    __builtin_memcpy(m, magnitude + k, sizeof(double) * std::size_t(rest));
    __builtin_memset(magnitude + k, 0, sizeof(double) * std::size_t(rest));
    __builtin_memcpy(p, phase + k, sizeof(double) * std::size_t(rest));
    __builtin_memcpy(x, source + 2 * k, sizeof(float) * std::size_t(2 * rest));
    AddPolarEight(m, p, y, c, x, gain, scale);
    __builtin_memcpy(pairs + 2 * k, y, sizeof(float) * std::size_t(2 * rest));
    if (copy)
      __builtin_memcpy(copy + 2 * k, c, sizeof(float) * std::size_t(2 * rest));
  }
}
