// The polar forms of spectra: phases and cosines/sines eight floats at a time (range reduction and polynomials of our
// own, no fused operations, so every build gives the same bits), magnitudes four at a time in double. Elements the fast
// path does not cover (a non-finite input, a phase beyond ±8192) are recomputed afterwards by the C library, so edge
// values behave as atan2, hypot, sin and cos do.

#include "platform/accelerate/MVectorDSP.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

  using D4 = double __attribute__((vector_size(32)));

  /// √(x² + y²) of four doubles from floats: the squares are exact, the sum rounds once.
  inline D4 Hypot4(D4 x, D4 y)
  {
    D4 const sum = x * x + y * y;
    return D4{__builtin_sqrt(sum[0]), __builtin_sqrt(sum[1]), __builtin_sqrt(sum[2]), __builtin_sqrt(sum[3])};
  }

  // ---- Float kernels, eight lanes (two SSE registers on the baseline, one in the AVX2 build) -------------------

  using F8 = float __attribute__((vector_size(32)));
  using I8 = int __attribute__((vector_size(32)));
  constexpr int FloatSign = int(0x80000000u);

  inline F8 SplatF(float v)
  {
    return F8{v, v, v, v, v, v, v, v};
  }
  inline I8 SplatI(int v)
  {
    return I8{v, v, v, v, v, v, v, v};
  }
  inline F8 AbsF(F8 v)
  {
    return (F8)((I8)v & ~SplatI(FloatSign));
  }

  /// sin and cos of eight floats with |x| ≤ FloatPhaseLimit: within 2 ulp, or 6e-8 absolute near the zeros.
  inline void SinCos8(F8 x, F8& s, F8& c)
  {
    F8 const magic = SplatF(12582912.0f); // 1.5·2^23
    F8 const t = x * SplatF(0.636619772f) + magic;
    I8 const q = (I8)t;
    F8 const k = t - magic;
    // π/2 in three parts; k·part is exact in the first two for |k| < 2^13.
    F8 r = x - k * SplatF(1.5703125f);
    r = r - k * SplatF(4.83751296997070312e-4f);
    r = r - k * SplatF(7.54978995489188216e-8f);
    F8 const z = r * r;
    F8 const sp =
        ((SplatF(-1.9515295891e-4f) * z + SplatF(8.3321608736e-3f)) * z + SplatF(-1.6666654611e-1f)) * z * r + r;
    F8 const cp =
        ((SplatF(2.443315711809948e-5f) * z + SplatF(-1.388731625493765e-3f)) * z + SplatF(4.166664568298827e-2f)) * z *
            z -
        SplatF(0.5f) * z + SplatF(1.0f);
    I8 const one = SplatI(1);
    I8 const swap = (q & one) != 0;
    F8 const s0 = swap ? cp : (r == SplatF(0.0f) ? r : sp); // sin(−0) is −0
    F8 const c0 = swap ? sp : cp;
    s = (F8)((I8)s0 ^ (((q >> 1) & one) << 31));
    c = (F8)((I8)c0 ^ ((((q + one) >> 1) & one) << 31));
  }

  /// atan2(y, x) of eight finite floats: within 2 ulp; signed zeros as atan2 has them.
  inline F8 Atan2_8(F8 y, F8 x)
  {
    F8 const ax = AbsF(x), ay = AbsF(y);
    I8 const yAbove = ay > ax;
    F8 const hi = yAbove ? ay : ax;
    F8 const lo = yAbove ? ax : ay;
    F8 const safe = hi > SplatF(0.0f) ? hi : SplatF(1.0f);
    F8 t = lo / safe; // 0 for (0, 0)
    I8 const upper = t > SplatF(0.414213562f);
    t = upper ? (t - SplatF(1.0f)) / (t + SplatF(1.0f)) : t;
    F8 const z = t * t;
    F8 a = (((SplatF(8.05374449538e-2f) * z + SplatF(-1.38776856032e-1f)) * z + SplatF(1.99777106478e-1f)) * z +
            SplatF(-3.33329491539e-1f)) *
               z * t +
           t;
    a = upper ? a + SplatF(0.785398163f) : a;
    a = yAbove ? SplatF(1.57079633f) - a : a;
    a = (I8)x < 0 ? SplatF(3.14159265f) - a : a; // x negative, −0 included
    return (F8)(((I8)a & ~SplatI(FloatSign)) | ((I8)y & SplatI(FloatSign)));
  }

  inline bool AnyNonFiniteF(F8 v)
  {
    I8 const bad = ~(AbsF(v) <= SplatF(FLT_MAX)); // NaN fails the test
    int any = 0;
    for (int i = 0; i < 8; ++i)
      any |= bad[i];
    return any != 0;
  }

  inline bool AnyBeyond(F8 v, float limit)
  {
    I8 const bad = ~(AbsF(v) <= SplatF(limit));
    int any = 0;
    for (int i = 0; i < 8; ++i)
      any |= bad[i];
    return any != 0;
  }

  constexpr float FloatPhaseLimit = 8192.0f;

  inline F8 LoadEvenF(float const* p)
  {
    return F8{p[0], p[2], p[4], p[6], p[8], p[10], p[12], p[14]};
  }
  inline F8 LoadOddF(float const* p)
  {
    return F8{p[1], p[3], p[5], p[7], p[9], p[11], p[13], p[15]};
  }

  float LibraryPhase(float re, float im)
  {
    return std::atan2(im, re);
  }

  /// Eight phases of eight pairs; true when a pair holds a non-finite value.
  inline bool PhaseGroup(float const* pairs, float* phase)
  {
    F8 const re = LoadEvenF(pairs), im = LoadOddF(pairs);
    F8 const a = Atan2_8(im, re);
    std::memcpy(phase, &a, sizeof a);
    return AnyNonFiniteF(re) || AnyNonFiniteF(im);
  }

  /// Eight pairs of eight magnitudes and phases; true when a phase is beyond the fast path.
  inline bool CartesianGroup(float const* magnitude, float const* phase, float* pairs)
  {
    F8 x, m;
    std::memcpy(&x, phase, sizeof x);
    std::memcpy(&m, magnitude, sizeof m);
    F8 s, c;
    SinCos8(x, s, c);
    F8 const re = m * c, im = m * s;
    for (int i = 0; i < 8; ++i)
    {
      pairs[2 * i] = re[i];
      pairs[2 * i + 1] = im[i];
    }
    return AnyBeyond(x, FloatPhaseLimit);
  }

  /// √(x² + y²) of four pairs in double.
  inline void MagnitudeGroup(float const* p, float* magnitude)
  {
    D4 const m = Hypot4(D4{p[0], p[2], p[4], p[6]}, D4{p[1], p[3], p[5], p[7]});
    for (int i = 0; i < 4; ++i)
      magnitude[i] = float(m[i]);
  }
} // namespace

namespace MVectorDSP
{
  void Phase(float const* pairs, float* phase, int count)
  {
    if (count <= 0)
      return;
    bool odd = false;
    int k = 0;
    for (; k + 8 <= count; k += 8)
      odd |= PhaseGroup(pairs + 2 * k, phase + k);
    if (k < count)
    {
      float in[16] = {}, out[8];
      std::memcpy(in, pairs + 2 * k, sizeof(float) * std::size_t(2 * (count - k)));
      odd |= PhaseGroup(in, out);
      std::memcpy(phase + k, out, sizeof(float) * std::size_t(count - k));
    }
    if (odd)
      for (int i = 0; i < count; ++i)
        if (!std::isfinite(pairs[2 * i]) || !std::isfinite(pairs[2 * i + 1]))
          phase[i] = LibraryPhase(pairs[2 * i], pairs[2 * i + 1]);
  }

  void Magnitude(float const* pairs, float* magnitude, int count)
  {
    if (count <= 0)
      return;
    int k = 0;
    for (; k + 4 <= count; k += 4)
      MagnitudeGroup(pairs + 2 * k, magnitude + k);
    for (; k < count; ++k)
      magnitude[k] = std::hypot(pairs[2 * k], pairs[2 * k + 1]);
    // The double sum of squares is finite for finite floats; an infinite or NaN part takes hypot's rules.
    bool odd = false;
    for (int i = 0; i < count; ++i)
      odd |= !(magnitude[i] <= FLT_MAX);
    if (odd)
      for (int i = 0; i < count; ++i)
        if (!std::isfinite(pairs[2 * i]) || !std::isfinite(pairs[2 * i + 1]))
          magnitude[i] = std::hypot(pairs[2 * i], pairs[2 * i + 1]);
  }

  void CartesianToPolar(float const* pairs, float* magnitude, float* phase, int count)
  {
    Magnitude(pairs, magnitude, count);
    Phase(pairs, phase, count);
  }

  void PolarToCartesian(float const* magnitude, float const* phase, float* pairs, int count)
  {
    if (count <= 0)
      return;
    bool far = false;
    int k = 0;
    for (; k + 8 <= count; k += 8)
      far |= CartesianGroup(magnitude + k, phase + k, pairs + 2 * k);
    if (k < count)
    {
      float m[8] = {}, p[8] = {}, out[16];
      std::memcpy(m, magnitude + k, sizeof(float) * std::size_t(count - k));
      std::memcpy(p, phase + k, sizeof(float) * std::size_t(count - k));
      far |= CartesianGroup(m, p, out);
      std::memcpy(pairs + 2 * k, out, sizeof(float) * std::size_t(2 * (count - k)));
    }
    if (far)
      for (int i = 0; i < count; ++i)
        if (!(std::fabs(phase[i]) <= FloatPhaseLimit))
        {
          double const x = phase[i];
          pairs[2 * i] = magnitude[i] * float(std::cos(x));
          pairs[2 * i + 1] = magnitude[i] * float(std::sin(x));
        }
  }
} // namespace MVectorDSP
