// Harmonics mode: the period from a list of harmonic magnitudes and phases by one inverse FFT, the harmonic
// generator that invents such a list from a few musical settings and a seed, its randomiser, and the analysis of a
// period into a list.

#include "audio/generators/MOscillator.h"

#include "audio/generators/MOscillatorFFTTemp.h"
#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MRandom.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
  constexpr int N = MOscillator::PeriodSize;
  // Entry k of a magnitude or phase list is harmonic k + 1, kept as the pair of floats at 2(k + 1)
  // in the spectrum.
  constexpr int H = MOscillator::MaxHarmonics;

  /// Consonance weight of an interval by its semitone distance modulo 12.
  constexpr double SemitoneHarmonicity[12] = {1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2};

  /// The generator's own sequence: a 64-bit LCG whose state, scaled by 2^−64, is the draw (all ones counts as 0).
  class GeneratorRandom
  {
  public:
    explicit GeneratorRandom(std::uint64_t seed) noexcept : m_state(seed * (seed * 0xABCDEF12ull + 0xABCDEF12ull)) {}
    double Next() noexcept
    {
      m_state = m_state * 214013ull + 2531011ull;
      return m_state == ~std::uint64_t(0) ? 0.0 : double(m_state) * 0x1p-64;
    }

  private:
    std::uint64_t m_state;
  };

  /// A draw of the library's generator in [0, 1).
  double GlobalUniform() noexcept
  {
    unsigned int const draw = MRand::Global.Next();
    // Dividing by 2^32 − 1 could reach 1 only for an all-ones draw, which is why that draw becomes
    // 0.
    return draw == 0xFFFFFFFFu ? 0.0 : double(draw) / 4294967295.0;
  }
}

// Builds the spectrum in `out` and transforms it there in place, so whatever needs the spectrum
// must copy it before the inverse.
void MOscillator::RenderHarmonics(float* out, ParameterSetHarmonics& set, char analyse)
{
  MTemp temp(2 * N * int(sizeof(float)));
  float* const sines = temp.Take<float>(N);
  float* const cosines = temp.Take<float>(N);
  // Only the pairs of the n listed harmonics are written below; the first pair and everything
  // above them must already be zero.
  MVectorDSP::Clear(out, N);

  // Rendering never reads past the lists, whatever Count says.
  int const n = std::clamp(Generator.Count, 0, H);
  // Phases are in turns: 0.25 becomes π/2. With the pair written below, phase 0 gives a sine and
  // 0.25 a cosine.
  for (int k = 0; k < n; ++k)
    sines[k] = set.Phases[k] * 6.2831855f;
  MVectorDSP::SineCosine(sines, sines, cosines, n);
  for (int k = 0; k < n; ++k)
  {
    // The lists hold square roots of amplitudes: 0.5 sounds at 0.25. ConvertBufferToHarmonics
    // takes the matching root.
    float const a = set.Magnitudes[k] * set.Magnitudes[k];
    out[2 * (k + 1)] = a * sines[k];
    out[2 * (k + 1) + 1] = -a * cosines[k];
  }

  if (analyse && m_keepSpectrum)
  {
    MPerformancePrimitives::Copy(out, m_spectrum.get(), N);
    if (n <= 0)
      SpectrumHarmonicCount = n;
    else
    {
      // The count ends at the last harmonic above a millionth of the largest. An all-zero list
      // still counts 1, as nothing exceeds a threshold of 0.
      float const threshold = 1e-6f * MVectorDSP::Maximum(&set.Magnitudes[0], n);
      int count = 1;
      for (int j = n - 1; j >= 1; --j)
        if (set.Magnitudes[j] > threshold)
        {
          count = j + 1;
          break;
        }
      SpectrumHarmonicCount = count;
    }
  }

  {
    MOscillatorFFTTemp fftTemp;
    // MFFT applies its own inverse scale (1/8192): nothing more here.
    FFT.Inverse(out, fftTemp.GetArea());
  }

  ZeroNonFinite(out, N);
  float const peak = MVectorDSP::MaximumMagnitude(out, N);
  // After the 1/8192 inverse a harmonic of amplitude 1 peaks at 1/4096, so 4096 restores it.
  // Without Normalize that gain is used unless the sum would pass 1, when the peak is brought to 1
  // instead. With Normalize a period quieter than 1e-10 is left alone, which also avoids dividing
  // by zero.
  float gain = 1.0f;
  if (Normalize)
    gain = peak > 1e-10f ? 1.0f / peak : 1.0f;
  else
    gain = peak * 4096.0f > 1.0f ? 1.0f / peak : 4096.0f;
  if (gain != 1.0f)
  {
    MVectorDSP::ScalarMultiply(out, gain, out, N);
    if (HFOMode)
      MVectorDSP::ScalarMultiply(m_spectrum.get(), gain, m_spectrum.get(), N);
  }
  if (Invert)
  {
    MArray_NegI_FloatPtr(out, N);
    if (HFOMode)
      MArray_NegI_FloatPtr(m_spectrum.get(), N);
  }
}

void MOscillator::HarmonicGenerator(ParameterSetHarmonics& set)
{
  MLockerT<1> locker(Synchronizer);
  // r is the share of the invented list against the sample's: SampleRatio 0.25 gives 0.75. Without
  // a sample it stays 1 and the previous lists have no influence.
  double r = 1.0;
  if (Generator.SampleAvailable)
  {
    std::memcpy(set.Magnitudes.Data(), Generator.SampleMagnitudes.Read(), sizeof(float) * std::size_t(H));
    std::memcpy(set.Phases.Data(), Generator.SamplePhases.Read(), sizeof(float) * std::size_t(H));
    r = 1.0 - set.SampleRatio;
  }
  // The order of draws is part of what a seed means: one for the fundamental, two for each further
  // harmonic, then the noise. Adding or moving a draw changes the result of existing seeds.
  GeneratorRandom random(std::uint64_t(Generator.Seed));

  if (std::abs(r) >= 1e-10)
  {
    float a[H];
    a[0] = float(set.FundamentalMinimum + (1.0 - set.FundamentalMinimum) * random.Next());
    set.Phases[0] = float(set.Phases[0] * (1.0 - r));
    double const c = set.Harmonicity;
    // q sets how many harmonics survive through p below. Fullness 1 gives q = 0 and p = u2;
    // Fullness 0 gives q = 1 and p = −1000 + 1201·u2, which is zero until u2 passes about 0.833,
    // so roughly one harmonic in six remains.
    double const q = std::pow(1.0 - set.Fullness, 10.0);
    double const e = set.Slope;
    for (int i = 0; i < H - 1; ++i)
    {
      int const h = i + 2;
      double const u1 = random.Next();
      set.Phases[i + 1] = float(set.Phases[i + 1] * (1.0 - r) + u1 * r);
      // The factor is 12 / ln 2, so x is the distance from the fundamental in semitones. Harmonic
      // 3 gives 19.02: nearest 19, class 7, weight 0.8 less a tiny detuning penalty.
      double const x = std::log(double(h)) * 17.31234049066756;
      double const nearest = std::nearbyint(x);
      double const d = x - nearest;
      double const w = std::max(0.0, SemitoneHarmonicity[int(nearest) % 12] - (2.0 * d) * (2.0 * d));
      // The branches meet at their borders: t is w at c = 0.5, 1 at c = 0 and 1 − w at c = −0.5.
      // Positive values favour consonant harmonics, negative ones dissonant.
      double t;
      if (c >= 0.5)
        t = std::pow(w, 8.0 * c - 3.0);
      else if (c >= 0.0)
        t = w * 2.0 * c + (1.0 - 2.0 * c);
      else if (c > -0.5)
        t = w * 2.0 * c + 1.0;
      else
        t = std::pow(1.0 - w, -3.0 - 8.0 * c);
      double const u2 = random.Next();
      double const p = std::clamp(-1000.0 * q + (1.0 + 1200.0 * q) * u2, 0.0, 1.0);
      double const position = (i + 1) / 256.0;
      // Slope 0 makes the exponent 0 and the factor 1 everywhere; positive slopes favour high
      // harmonics, negative ones low.
      double const f = std::pow(e >= 0 ? position : 1.0 - position, 10.0 * e * e);
      a[i + 1] = float(f * p * t);
    }
    if (std::abs(r - 1.0) >= 1e-10)
      MArray_Combine_FloatPtr(&set.Magnitudes[0], &set.Magnitudes[0], a, H, float(1.0 - r), float(r));
    else
      MPerformancePrimitives::Copy(a, &set.Magnitudes[0], H);
  }

  float* const m = &set.Magnitudes[0];
  // Scaling the largest to 1 comes first because the steps below work on magnitudes in 0 … 1.
  float const top = MVectorDSP::Maximum(m, H);
  if (top > 1e-10f)
    for (int i = 0; i < H; ++i)
      m[i] /= top;

  bool processed = false;
  if (std::abs(set.Sharpen) >= 1e-10)
  {
    MPerformancePrimitives::Power(m, float(std::exp2(2.0 * set.Sharpen)), m, H);
    processed = true;
  }
  if (set.Noise > 1e-5)
  {
    for (int i = 1; i < H; ++i)
      m[i] = float(std::clamp(m[i] + (2.0 * random.Next() - 1.0) * set.Noise, 0.0, 1.0));
    processed = true;
  }
  if (set.Clean > 1e-5)
  {
    // A gate with a short ramp instead of a jump: for g = 0.5, 0.45 becomes 0, 0.475 becomes 0.25
    // and 0.5 stays 0.5.
    float const g = float(set.Clean);
    float const low = 0.9f * g;
    float const slope = float(1.0 / (1.0 - 0.9));
    for (int i = 0; i < H; ++i)
      if (m[i] < low)
        m[i] = 0.0f;
      else if (m[i] < g)
        m[i] = (m[i] - low) * slope;
    processed = true;
  }
  if (set.Compress > 1e-5)
  {
    // Two straight lines through (0, 0), (t, 1 − t) and (1, 1): Compress 0.5 gives t = 0.2505,
    // which is lifted to 0.7495.
    double const t = 0.5 - 0.499 * set.Compress;
    for (int i = 0; i < H; ++i)
      m[i] = float(m[i] < t ? m[i] * (1.0 - t) / t : (m[i] - t) * t / (1.0 - t) + (1.0 - t));
    processed = true;
  }
  if (set.Harmonize > 1e-5)
  {
    double const k = set.Harmonize;
    // Going downwards, each harmonic is read before lower ones add to it, so only its own value
    // spreads to its octaves. With k = 0.5, a fundamental of 1 adds 0.5 to harmonic 2 and 0.25 to
    // harmonic 4. The last harmonic reached is at most 256.
    for (int i = 127; i >= 0; --i)
    {
      double v = m[i];
      if (!(v >= 1e-5))
        continue;
      for (int number = 2 * (i + 1);; number *= 2)
      {
        v *= k;
        m[number - 1] = float(m[number - 1] + v);
        if (number > 128 || v < 1e-5)
          break;
      }
    }
    processed = true;
  }
  if (processed)
    MArray_Limit_FloatPtr(m, m, H, 0.0f, 1.0f);
}

void MOscillator::RandomizeHarmonicGenerator(double amount)
{
  ParameterSetHarmonics& set = EditedHarmonics;
  if (amount >= 0.9999999999)
  {
    // The root leans towards consonance: a draw of 0.25 already gives 0. The square used for Slope
    // leans the other way, towards low harmonics.
    set.Harmonicity = 2.0 * std::sqrt(GlobalUniform()) - 1.0;
    double const slope = GlobalUniform();
    set.Slope = 2.0 * slope * slope - 1.0;
    set.Fullness = GlobalUniform();
    set.FundamentalMinimum = std::sqrt(GlobalUniform());
    Generator.Seed = NewSeed();
    set.Sharpen = GlobalUniform() > 0.5 ? -1.0 : 2.0 * GlobalUniform() - 1.0;
    for (double* value : {&set.Noise, &set.Clean, &set.Compress, &set.Harmonize, &set.SampleRatio})
      *value = GlobalUniform() > 0.5 ? 0.0 : GlobalUniform();
    return;
  }
  struct Moved
  {
    double* value;
    double low;
  };
  Moved const moved[] = {{&set.Harmonicity, -1.0}, {&set.Slope, -1.0}, {&set.Fullness, 0.0},
                         {&set.FundamentalMinimum, 0.0}, {&set.Sharpen, -1.0}, {&set.Noise, 0.0},
                         {&set.Clean, 0.0}, {&set.Compress, 0.0}, {&set.Harmonize, 0.0},
                         {&set.SampleRatio, 0.0}};
  // A partial change keeps the seed, so the same draws are shaped by slightly moved settings.
  for (Moved const& item : moved)
    *item.value = std::clamp(*item.value + (2.0 * GlobalUniform() - 1.0) * amount, item.low, 1.0);
}

void MOscillator::ConvertBufferToHarmonics(float const* buffer, float* magnitudes, float* phases)
{
  MTemp temp((N + 2 * H) * int(sizeof(float)));
  float* const data = temp.Take<float>(N);
  float* const m = temp.Take<float>(H);
  float* const theta = temp.Take<float>(H);
  {
    // The lock covers the copy and the transform and is released before the initialisation calls
    // at the end. The copy is needed because the transform overwrites its input.
    MLockerT<1> locker(Synchronizer);
    MPerformancePrimitives::Copy(buffer, data, N);
    MOscillatorFFTTemp fftTemp;
    // MFFT's forward transform is the plain DFT: no halving here.
    FFT.Forward(data, fftTemp.GetArea());
  }
  MVectorDSP::CartesianToPolar(data + 2, m, theta, H);
  if (Normalize)
  {
    // Stretches the list so that the weakest harmonic becomes 0 and the strongest 1; a flat list
    // is left as it is, since its range cannot be divided by.
    float low, high;
    MPerformancePrimitives::MinMax(m, H, &low, &high);
    if (high - low >= 1e-10f)
      for (int k = 0; k < H; ++k)
        m[k] = (m[k] - low) / (high - low);
  }
  else
    for (int k = 0; k < H; ++k)
      m[k] = std::clamp(m[k] / 4096.0f, 0.0f, 1.0f);
  MVectorDSP::SquareRoot(m, m, H);
  double const twoPi = 2.0 * std::numbers::pi;
  for (int k = 0; k < H; ++k)
  {
    magnitudes[k] = m[k];
    float phase = 0.0f;
    if (m[k] > 0.001f)
    {
      // A sine has the angle −π/2, and adding 2.5π makes that 2π, hence phase 0; a cosine gives
      // 0.25. The extra whole turn keeps the argument of fmod positive. Results just short of a
      // full turn count as 0.
      double const p = std::fmod(theta[k] + 2.5 * std::numbers::pi, twoPi) / twoPi;
      phase = p >= 0.99999 ? 0.0f : float(p);
    }
    phases[k] = phase;
  }
  // Mode and Count must be set before the initialisation, so that it renders the complete new
  // list.
  Mode = MOscillatorMode::Harmonics;
  Generator.Count = H;
  InitializeByEdited();
  Initialize();
}

void MOscillator::ConvertShapeToHarmonics()
{
  if (Mode != MOscillatorMode::Normal)
    return;
  ConvertBufferToHarmonics(Interpolator.Table, EditedHarmonics.Magnitudes, EditedHarmonics.Phases);
  InitializeByEdited();
  Mode = MOscillatorMode::Harmonics;
  InitializeByEdited();
  Initialize();
}
