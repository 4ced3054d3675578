// The Normal-mode period: a morph of two essential shapes layered with the drawn shape, the step sequence and the
// custom sample, then the fixed chain of phase, skews, halve, added harmonics, time transform, smoothing,
// normalisation, amplitude transform, post scale or wrap, spectrum analysis and inversion.

#include "audio/generators/MOscillator.h"

#include "audio/generators/MOscillatorFFTTemp.h"
#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
  constexpr int N = MOscillator::PeriodSize;
  constexpr double Off = 1e-5;
  constexpr double Full = 0.99999;
  constexpr double Tiny = 1e-10;

  /// k at position p, linearly interpolated, the position taken modulo the period (not a number reads sample 0), so
  /// no setting however far out of range reads outside the buffer.
  inline float ReadWrapped(float const* k, double p) noexcept
  {
    if (!std::isfinite(p))
      p = 0.0;
    double const whole = std::floor(p);
    double const t = p - whole;
    int j;
    // A whole number within ±2^31 wraps by its low bits, as the remainder would (N a power of two).
    if (whole > -2147483648.0 && whole < 2147483648.0)
      j = int(static_cast<long long>(whole) & (N - 1));
    else
    {
      double wrapped = std::fmod(whole, double(N));
      if (wrapped < 0)
        wrapped += N;
      j = int(wrapped) & (N - 1);
    }
    return float(k[j] + (k[(j + 1) & (N - 1)] - k[j]) * t);
  }

  /// The same read at a float position (the float arithmetic the period's readers use).
  inline float ReadWrapped(float const* k, float p) noexcept
  {
    if (!std::isfinite(p))
      p = 0.0f;
    float const whole = std::floor(p);
    float const t = p - whole;
    int j;
    if (whole > -2147483648.0f && whole < 2147483648.0f)
      j = int(static_cast<long long>(whole) & (N - 1));
    else
    {
      float wrapped = std::fmod(whole, float(N));
      if (wrapped < 0)
        wrapped += N;
      j = int(wrapped) & (N - 1);
    }
    return k[j] + (k[(j + 1) & (N - 1)] - k[j]) * t;
  }

  /// The period's last steps in one pass: out = limit(in · gain) into −1 … 1, a non-finite product becoming 0, the
  /// sign flipped when `negate`. Element for element the operations of the separate passes (the scale, clearing
  /// non-finite samples, the limit, the inversion), so the result is the same bit for bit; without `Scale` nothing
  /// multiplies (a copy). `in` may be `out`.
  template<bool Scale>
  inline float ScaleClearLimitOne(float x, float gain, std::uint32_t flip) noexcept
  {
    float y = Scale ? x * gain : x;
    if (!std::isfinite(y))
      y = 0.0f;
    y = y < 1.0f ? y : 1.0f;
    y = y > -1.0f ? y : -1.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    bits ^= flip;
    std::memcpy(&y, &bits, sizeof bits);
    return y;
  }

  template<bool Scale>
  void ScaleClearLimit(float const* in, float* out, float gain, bool negate) noexcept
  {
    std::uint32_t const flip = negate ? 0x80000000u : 0u;
    int i = 0;
#ifdef __SSE2__
    // The period sits one guard sample into its buffer: single samples first, so that the stores are aligned.
    for (; i < N && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0; ++i)
      out[i] = ScaleClearLimitOne<Scale>(in[i], gain, flip);
    __m128 const g = _mm_set1_ps(gain);
    __m128 const low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f);
    __m128i const exponent = _mm_set1_epi32(0x7f800000);
    __m128 const sign = _mm_castsi128_ps(_mm_set1_epi32(negate ? INT_MIN : 0));
    for (; i + 4 <= N; i += 4)
    {
      __m128 y = _mm_loadu_ps(in + i);
      if constexpr (Scale)
        y = _mm_mul_ps(y, g);
      __m128i const bits = _mm_castps_si128(y);
      __m128i const bad = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
      __m128 const finite = _mm_castsi128_ps(_mm_andnot_si128(bad, bits));
      _mm_store_ps(out + i, _mm_xor_ps(_mm_max_ps(_mm_min_ps(finite, high), low), sign));
    }
#endif
    for (; i < N; ++i)
      out[i] = ScaleClearLimitOne<Scale>(in[i], gain, flip);
  }

  /// Evaluates `envelope` over one period into out through `computer`.
  void RenderEnvelope(MEnvelopeComputer& computer, MEnvelope& envelope, float* out, double step)
  {
    computer.Initialize(envelope, 0, 0);
    computer.GetIncreasing<float>(out, 0.0, step, N);
  }

  /// x = x·(1 − d) + layer·d.
  void Blend(float* x, float const* layer, double d) noexcept
  {
    MArray_Combine_FloatPtr(x, x, layer, N, float(1.0 - d), float(d));
  }

  /// Resamples half[0 … 4095] onto `len` samples, keeping both end samples.
  void ResampleHalf(float* out, float const* half, int len) noexcept
  {
    if (len <= 0)
      return;
    out[0] = half[0];
    if (len == 1)
      return;
    for (int j = 1; j < len - 1; ++j)
    {
      double const q = double(j) * 4095.0 / double(len - 1);
      int const i = std::min(int(q), 4094);
      double const t = q - i;
      out[j] = float(half[i] + (half[i + 1] - half[i]) * t);
    }
    out[len - 1] = half[4095];
  }
}

bool MOscillator::WholeShapeExact[2][MOscillator::EssentialCount];
float MOscillator::WholeShapePeak[2][MOscillator::EssentialCount];

void MOscillator::PrepareWholeShapes()
{
  std::vector<float> morphed(N);
  for (int hfo = 0; hfo < 2; ++hfo)
    for (int i = 0; i < EssentialCount; ++i)
    {
      auto shape = [hfo](int j) -> float const* {
        return hfo && j == int(Rectangle) ? EssentialsRectangleHFO : Essentials[j];
      };
      float const* own = shape(i);
      // The morph a render runs at this position: onto the next shape at fraction 0, the last from the one before
      // at fraction 1.
      if (i + 1 < EssentialCount)
        MArray_Combine_FloatPtr(morphed.data(), own, shape(i + 1), N, 1.0f, 0.0f);
      else
        MArray_Combine_FloatPtr(morphed.data(), shape(i - 1), own, N, 0.0f, 1.0f);
      bool exact = std::memcmp(morphed.data(), own, sizeof(float) * std::size_t(N)) == 0;
      for (int n = 0; n < N && exact; ++n)
        exact = std::fpclassify(own[n]) != FP_SUBNORMAL;
      WholeShapeExact[hfo][i] = exact;
      WholeShapePeak[hfo][i] = MVectorDSP::MaximumMagnitude(own, N);
    }
}

void MOscillator::RenderStepSequencer(ParameterSetNormal const& set, float* out, double depth) const noexcept
{
  int const count = std::min(Normal.StepItemCount, MaxSteps);
  if (count <= 0)
  {
    // No steps is silence, never the scratch's old contents.
    MVectorDSP::Clear(out, N);
    return;
  }
  int e0 = 0;
  for (int i = 0; i < count; ++i)
  {
    int const end = int((std::int64_t(i) + 1) * N / count);
    int const len = end - e0;
    double const v = set.StepItems[i] * depth;
    int const type = Normal.StepTypes[i];
    float* step = out + e0;
    if (type <= 0 || type >= StepShapeCount)
      MVectorDSP::Fill(float(v), step, len);
    else
    {
      float const* shape = StepSequencerShapes[type];
      for (int j = 0; j < len; ++j)
      {
        float const s = shape[(j * StepShapeSize) / len];
        step[j] = Normal.StepBaseLowest ? float(s * (v + 1.0)) - 1.0f : float(s * v);
      }
    }
    e0 = end;
  }
}

void MOscillator::RenderNormal(float* out, ParameterSetNormal& set, char analyse)
{
  MTemp temp(3 * N * int(sizeof(float)));
  float* const w = temp.Take<float>(N);
  float* const k = temp.Take<float>(N);
  float* const l = temp.Take<float>(N);

  // Envelopes: Initialize's renders hold Synchronizer and use the generator's prepared computers; a preview
  // (painting, another thread) or a render before the generator is prepared (never on the audio thread) builds its
  // own.
  RenderComputers local;
  RenderComputers& computers = analyse && m_computers ? *m_computers : local;
  MEnvelopeComputer& shapeComputer = computers.Shape;
  MEnvelopeComputer& transformComputer = computers.Transform;
  MEnvelopeComputer& amplitudeComputer = computers.Amplitude;

  // Shape position and morph.
  double v = std::isnan(set.value) ? 15.0 : std::min(set.value, 15.0);
  if (!(v >= 0.0))
    v = 0.0;
  set.value = v;
  int index;
  double fraction;
  if (v >= 15.0)
  {
    index = 14;
    fraction = 1.0;
  }
  else
  {
    index = int(v);
    fraction = v - index;
  }
  ShapeMorph.store(fraction, std::memory_order_relaxed);
  bool const hfo = HFOMode;
  auto shape = [hfo](int i) -> float const* {
    return hfo && i == int(Rectangle) ? EssentialsRectangleHFO : Essentials[i];
  };
  auto morph = [&](float* into) {
    MArray_Combine_FloatPtr(into, shape(index), shape(index + 1), N, float(1.0 - fraction), float(fraction));
  };

  // The period so far: w, or a whole shape's table that nothing has changed yet (with its known peak).
  float const* source = w;
  float sourcePeak = 0.0f;
  auto own = [&] {
    if (source != w)
      MPerformancePrimitives::Copy(source, w, N);
    source = w;
  };

  // Layers.
  double const de = set.EnvelopeDepth;
  double const ds = set.StepDepth;
  if (!Normal.CustomSamplePresent)
    set.CustomSampleDepth = 0.0;
  double const dc = set.CustomSampleDepth;
  float const* custom = Normal.CustomSample.Read();
  bool const customOn = Normal.CustomSamplePresent && dc >= Off && dc < Full;
  bool const deOn = de >= Off, dsOn = ds >= Off;
  bool const deFull = de >= Full, dsFull = ds >= Full;
  if (Normal.CustomSamplePresent && dc >= Full)
    MPerformancePrimitives::Copy(custom, w, N);
  else if (dsOn && dsFull && !customOn)
    RenderStepSequencer(set, w, ds);
  else if (!dsOn && deFull && !customOn)
    RenderEnvelope(shapeComputer, Normal.CustomShape, w, 1.0 / N);
  else if (!dsOn && !deOn && !customOn)
  {
    // A whole position whose morph keeps the shape's bits reads the table itself until a step writes the period.
    int const whole = fraction == 0.0 ? index : fraction == 1.0 ? index + 1 : -1;
    if (whole >= 0 && WholeShapeExact[hfo][whole])
    {
      source = shape(whole);
      sourcePeak = WholeShapePeak[hfo][whole];
    }
    else
      morph(w);
  }
  else if (dsOn && !dsFull && deFull && !customOn)
  {
    RenderEnvelope(shapeComputer, Normal.CustomShape, k, 1.0 / N);
    RenderStepSequencer(set, l, ds);
    MArray_Combine_FloatPtr(w, l, k, N, float(ds), float(1.0 - ds));
  }
  else
  {
    if (de < Full && ds < Full)
      morph(w);
    else
      MVectorDSP::Clear(w, N);
    if (deOn && ds < Full)
    {
      RenderEnvelope(shapeComputer, Normal.CustomShape, k, 1.0 / N);
      Blend(w, k, de);
    }
    if (dsOn)
    {
      RenderStepSequencer(set, k, ds);
      Blend(w, k, ds);
    }
    if (customOn)
      Blend(w, custom, dc);
  }

  // Phase: a rotation to the right (the wave is delayed).
  if (std::abs(set.Phase) >= Tiny)
  {
    own();
    double shift = std::round(set.Phase * N);
    if (shift < 0)
      shift += N;
    if (shift >= 1 && shift <= N - 1)
    {
      int const s = int(shift);
      MPerformancePrimitives::Copy(w, k, N);
      MPerformancePrimitives::Copy(k, w + s, N - s);
      MPerformancePrimitives::Copy(k + (N - s), w, s);
    }
  }

  // Skew: read along the cubic through (0, 0) and (1, 1) with slope 3^Skew at both ends.
  if (std::abs(set.Skew) >= Tiny)
  {
    own();
    MPerformancePrimitives::Copy(w, k, N);
    double const e = std::exp2(set.Skew * 1.584962500721156);
    double const a = 2.0 * e - 2.0, b = 3.0 - 3.0 * e;
    for (int n = 0; n < N; ++n)
    {
      double const x = n / 8191.0;
      double const y = ((a * x + b) * x + e) * x;
      w[n] = ReadWrapped(k, float(y) * 8191.0f);
    }
  }

  // Full skew: a power curve over the whole period.
  if (std::abs(set.FullSkew) >= Tiny)
  {
    own();
    MPerformancePrimitives::Copy(w, k, N);
    if (set.FullSkew > 0)
    {
      double const e = std::pow(10.0, set.FullSkew);
      for (int n = 0; n < N; ++n)
        w[n] = ReadWrapped(k, std::pow(n / 8191.0, e) * 8191.0);
    }
    else
    {
      double const e = std::pow(10.0, -set.FullSkew);
      for (int n = 0; n < N; ++n)
        w[n] = ReadWrapped(k, 8191.0 - std::pow(1.0 - n / 8191.0, e) * 8191.0);
    }
  }

  // Halve: the midpoint moves; each half is resampled onto its new part. The move is held within the period, so
  // each part keeps at least one sample.
  if (std::abs(set.Halve) >= Tiny)
  {
    own();
    double const moved = std::clamp(std::trunc(set.Halve * 4094.0), -4095.0, 4095.0);
    int const m = int(moved);
    if (m != 0)
    {
      MPerformancePrimitives::Copy(w, k, N);
      int const s = 4096 + m;
      ResampleHalf(w, k, s);
      ResampleHalf(w + s, k + 4096, N - s);
    }
  }

  // Added harmonics 2 … 8, read from the period before the fundamental's gain.
  bool anyHarmonic = false;
  for (double g : set.Harmonic)
    anyHarmonic = anyHarmonic || std::abs(g) >= Tiny;
  if (anyHarmonic)
  {
    own();
    MPerformancePrimitives::Copy(w, k, N);
    if (std::abs(Normal.Fundamental - 1.0) >= Tiny)
      MVectorDSP::ScalarMultiply(w, float(Normal.Fundamental), w, N);
    for (int h = 2; h <= 8; ++h)
    {
      double const g = set.Harmonic[h - 2];
      if (!(std::abs(g) >= Tiny))
        continue;
      double q = std::fmod(set.HarmonicPhase[h - 2], 1.0);
      if (std::abs(q) < Tiny)
      {
        float const gain = float(g);
        for (int n = 0; n < N; ++n)
          w[n] += k[(n * h) & (N - 1)] * gain;
      }
      else
      {
        if (q < 0)
          q += 1.0;
        for (int n = 0; n < N; ++n)
          w[n] += float(g * ReadWrapped(k, q * N + double(n) * h));
      }
    }
  }

  // Time transform: the period read along the drawn transform curve.
  if (Normal.TransformEnable)
  {
    own();
    MPerformancePrimitives::Copy(w, k, N);
    RenderEnvelope(transformComputer, Normal.Transform, l, 1.0 / 8191.0);
    MArray_Limit_FloatPtr(l, l, N, 0.0f, 1.0f);
    for (int n = 0; n < N; ++n)
      w[n] = ReadWrapped(k, l[n] * float(N));
  }

  // Smoothing, circular.
  if (set.Smoothness - Tiny > 0)
  {
    own();
    // A generator left unprepared is rendered on the audio thread only after its owner prepared it (a debug check
    // in the FFT catches a miss); other threads prepare it here.
    if (!IsSmoothingPrepared())
      PrepareSmoothing();
    MLockerT<1> locker(SmoothingLock);
    Smoothing.Initialize(std::max(1.0, std::min(set.Smoothness * 256.0, 256.0)), 0.0);
    Smoothing.ProcessWrapped(w, w, N, true);
  }

  // Normalisation (the gain never exceeds 10), the amplitude transform, the post scale, clearing non-finite samples,
  // then the wrap or the limit. Without the transform and the post steps, scale, clear, limit and (when no spectrum
  // reads the period first) the inversion run as one pass.
  bool const invert = Invert;
  bool const fused = !Normal.AmplitudeTransformEnable && !set.PostEnable && !set.PostWrap;
  bool const invertNow = fused && invert && !(analyse && m_keepSpectrum);
  if (fused)
  {
    if (Normalize)
    {
      float const peak = source == w ? MVectorDSP::MaximumMagnitude(w, N) : sourcePeak;
      ScaleClearLimit<true>(source, out, 1.0f / std::max(peak, 0.1f), invertNow);
    }
    else
      ScaleClearLimit<false>(source, out, 1.0f, invertNow);
  }
  else
  {
    own();
    if (Normalize)
    {
      float const peak = std::max(MVectorDSP::MaximumMagnitude(w, N), 0.1f);
      MVectorDSP::ScalarMultiply(w, 1.0f / peak, out, N);
    }
    else
      MPerformancePrimitives::Copy(w, out, N);

    if (Normal.AmplitudeTransformEnable)
    {
      MPerformancePrimitives::Copy(out, k, N);
      amplitudeComputer.Initialize(Normal.AmplitudeTransform, 0, 0);
      amplitudeComputer.GetByIndices<float>(out, k, N);
    }

    if (set.PostEnable)
      MArray_MultiplyThenAdd_FloatPtr(out, out, N, float(set.PostScale), float((set.PostScale + 1.0) * set.PostAdd));
    ZeroNonFinite(out, N);
    if (set.PostWrap)
      for (int n = 0; n < N; ++n)
        out[n] = out[n] - 2.0f * std::nearbyint(out[n] * 0.5f);
    else
      MArray_Limit_FloatPtr(out, out, N, -1.0f, 1.0f);
  }

  if (analyse)
  {
    if (m_keepSpectrum)
    {
      MPerformancePrimitives::Copy(out, m_spectrum.get(), N);
      MOscillatorFFTTemp fftTemp;
      // MFFT's forward transform is the plain DFT: no further factor.
      FFT.Forward(m_spectrum.get(), fftTemp.GetArea());
      MVectorDSP::Magnitude(m_spectrum.get(), l, N / 2);
      float const top = MVectorDSP::Maximum(l, N / 2);
      int count = 1;
      for (int bin = N / 2 - 1; bin >= 1; --bin)
        if (l[bin] > 1e-6f * top)
        {
          count = bin + 1;
          break;
        }
      SpectrumHarmonicCount = count;
    }
    else
      SpectrumHarmonicCount = INT_MAX;
  }

  if (invert && !invertNow)
    MArray_NegI_FloatPtr(out, N);
}
