#pragma once

// e^(db·ln10/20) in float, for one value and on eight lanes, with the same steps so both round alike: 0 below about
// −755 dB, clamped above, NaN stays. Shared by the spectral kernels; lives in the build's namespace (see
// MKernelBuild.h) and needs -ffp-contract=off, as every kernel source has, for all builds to give the same bits.

#include "audio/kernels/MKernelBuild.h"

namespace MKERNEL_NS::DecibelGain
{
  using F8 = float __attribute__((vector_size(32)));

  constexpr float NepersPerDecibel = 0.11512925464970229f; // ln 10 / 20
  constexpr float Log2E = 1.44269504088896341f;
  constexpr float Ln2High = 0.693359375f; // ln 2 = Ln2High + Ln2Low, Ln2High with 9 bits so n·Ln2High is exact
  constexpr float Ln2Low = -2.12194440e-4f;
  constexpr float ExpLow = -87.0f, ExpHigh = 88.0f;
  constexpr float Round = 12582912.0f; // 1.5·2^23: adding it rounds to a whole number in the low bits
  // The series of e^r − 1 − r over r², r within ±ln2/2 (about 1 ulp).
  constexpr float ExpSeries[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};

  inline float Gain(float db)
  {
    float y = db * NepersPerDecibel;
    y = y > ExpLow ? y : ExpLow;
    y = y < ExpHigh ? y : ExpHigh;
    float const shifted = y * Log2E + Round;
    float const n = shifted - Round;
    float const r = (y - n * Ln2High) - n * Ln2Low;
    float p = ExpSeries[0];
    for (int k = 1; k < 6; ++k)
      p = p * r + ExpSeries[k];
    p = p * (r * r) + r + 1.0f;
    int bits;
    __builtin_memcpy(&bits, &shifted, sizeof bits);
    bits = static_cast<int>(static_cast<unsigned>(bits - 0x4b400000 + 127) << 23);
    float scale;
    __builtin_memcpy(&scale, &bits, sizeof scale);
    float const g = db * NepersPerDecibel > ExpLow ? p * scale : 0.0f;
    return db == db ? g : db;
  }

  /// e^(db·ln10/20) of N vectors at once, step by step across all of them (each lane's operations do not depend on
  /// N, so the same bits for any N), so that the N exponentials' serial chains run side by side.
  template<int N>
  [[gnu::always_inline]] inline void GainsOf(F8 const (&db)[N], F8 (&gain)[N])
  {
    using I8 = int __attribute__((vector_size(32)));
    using U8 = unsigned __attribute__((vector_size(32)));
    F8 const low = F8{} + ExpLow, high = F8{} + ExpHigh, round = F8{} + Round;
    F8 y0[N], shifted[N], r[N], p[N];
    for (int i = 0; i < N; ++i)
    {
      y0[i] = db[i] * NepersPerDecibel;
      F8 y = y0[i] > low ? y0[i] : low;
      y = y < high ? y : high;
      shifted[i] = y * Log2E + round;
      F8 const n = shifted[i] - round;
      r[i] = (y - n * Ln2High) - n * Ln2Low;
      p[i] = F8{} + ExpSeries[0];
    }
    for (int k = 1; k < 6; ++k)
      for (int i = 0; i < N; ++i)
        p[i] = p[i] * r[i] + ExpSeries[k];
    for (int i = 0; i < N; ++i)
    {
      F8 const q = p[i] * (r[i] * r[i]) + r[i] + 1.0f;
      I8 bits;
      __builtin_memcpy(&bits, &shifted[i], sizeof bits);
      U8 const exponent = (U8)(bits - 0x4b400000 + 127) << 23;
      F8 scale;
      __builtin_memcpy(&scale, &exponent, sizeof scale);
      F8 const g = y0[i] > low ? q * scale : F8{};
      gain[i] = db[i] == db[i] ? g : db[i];
    }
  }

  inline F8 Gains(F8 db)
  {
    F8 const in[1] = {db};
    F8 out[1];
    GainsOf<1>(in, out);
    return out[0];
  }
} // namespace MKERNEL_NS::DecibelGain
