#include "audio/pitch/MPitchDetector.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "audio/spectral/MSpectralUtils.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <utility>

char const* const MPitchDetectionMode::Names[3] = {"Robust", "Spectrum", "Loudest frequency"};

MPitchDetectionMode::Enum MPitchDetectionMode::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MPitchDetectionMode>(text, Fallback);
}

namespace
{
  constexpr double Pi = 3.141592653589793;

  void Size(MStaticList<float, 0>& list, int n)
  {
    list.SetCountZeroIfChanged(n);
    MVectorDSP::Clear(list.GetData(), list.GetCount());
  }

  void Size(MStaticList<double, 0>& list, int n)
  {
    list.SetCountZeroIfChanged(n);
    MVectorDSP::Clear(list.GetData(), list.GetCount());
  }

  /// Magnitudes of bins 0 .. e − 1 and phases of bins first .. end − 1: one pass over the spectrum when the phases
  /// take every bin from 1 on, bin 0's phase kept when it is not asked for.
  void PolarOfBins(float const* spectrum, float* magnitude, float* phase, int e, int first, int end)
  {
    if (first <= 1 && end == e)
    {
      float const dcPhase = phase[0];
      MArray_CartesianToPolar_FloatPtr(spectrum, magnitude, phase, e);
      if (first == 1)
        phase[0] = dcPhase;
    }
    else
    {
      MArray_Phase_FloatPtr(spectrum + 2 * first, phase + first, end - first);
      MArray_Magnitude_FloatPtr(spectrum, magnitude, e);
    }
  }

  // Floats the short correlation of n samples takes from MTemp: its data with room to stay off the work area's 4 KiB
  // aliases, and the work area.
  int ShortCorrelationFloats(int n) noexcept
  {
    int const m = 3 * (n / 2);
    return m + 512 + MFFTLayer::GetScratchCount(m);
  }

  // The power spectrum in FFTW's layout times the inverse's gain (*context), with the products of the packed form:
  // DC and Nyquist squared, each bin times its own conjugate, each value then times the gain, as a separate scaling
  // pass gives it.
  void ScaledPowerSpectrum(float* spectrum, int m, void* context) noexcept
  {
    float const gain = *static_cast<float const*>(context);
    float const dc = spectrum[0] * spectrum[0];
    float const nyquist = spectrum[m] * spectrum[m];
    spectrum[0] = dc * gain;
    spectrum[m] = nyquist * gain;
    MArray_MultiplyArraysComplexConjugateScaled_FloatPtr(spectrum + 2, spectrum + 2, spectrum + 2, m / 2 - 1, gain);
  }

  // Index of the largest value in [from, to) (first on ties), or from − 1 when the range is empty.
  int ArgMax(float const* a, int from, int to) noexcept
  {
    if (to <= from)
      return from - 1;
    int index = 0;
    MVectorDSP::MaximumWithIndex(a + from, to - from, &index);
    return from + (index < 0 ? -1 : index);
  }
} // namespace

// ---- Set-up -------------------------------------------------------------------------------------------------------

void MPitchFFTBase::InitializePitchDetector(double overlap, double sampleRate, int fftSize)
{
  int const n = std::max(fftSize, 0);
  FFTSize = n;
  SampleRate = sampleRate;
  Overlap = overlap;
  double const o = std::floor(double(n) * overlap);
  OverlapSamples = n > 0 && o > 0 ? int(std::min(o, double(n - 1))) : 0;
  OverlapFraction = n > 0 ? double(OverlapSamples) / n : 0;
  HopFraction = 1 - overlap;
  PhaseAdvancePerBin = n > 0 ? 2 * Pi * Hop() / n : 0;
  BinWidth = n > 0 ? sampleRate / n : 0;
  BinsPerHz = sampleRate > 0 ? n / sampleRate : 0;
  int const e = n / 2;
  Size(Magnitudes, e);
  Size(Phases, e);
  Size(ScratchSpectrum, e);
  Size(BinFrequencies, e);
  Size(PreviousPhases, e);
  Size(m_heldPairs, 2 * e);
  m_phasesEnd = e;
  m_handedOn = false;
  m_harmonics.SetCountZeroIfChanged(0);
  m_harmonics.AllocateUp(e + 1);
  if (n >= 2)
  {
    int const size = int(std::bit_ceil(unsigned(2 * n)));
    AutocorrelationFFT.SetSize(size);
    MTemp::Reserve(int(sizeof(float)) * size, 1);
  }
  m_shortCorrelation = nullptr;
  m_fullCorrelationBlocks = 0;
  if (n >= 8 && std::has_single_bit(unsigned(n)) && MFFTLayer::IsValidThreeTimesPowerOfTwo(3 * (n / 2)))
  {
    m_shortCorrelation = MFFTLayer::GetTunedPlansFloat(3 * (n / 2)); // measured wisdom at 6144 points
    MTemp::Reserve(int(sizeof(float)) * ShortCorrelationFloats(n), 1);
  }
  PeakMagnitude = 0;
  EstimateBin = -1;
  FundamentalBin = -1;
  Pitch = -1;
  CandidateFrequency = 0;
  StabilizationCountdown = 0;
  AutocorrelationValid = false;
  if (SampleRate >= 1)
  {
    UpdateStabilization();
    UpdateSpeed();
    UpdateFrequencyRange();
  }
}

void MPitchFFTBase::UpdateStabilization()
{
  if (SampleRate >= 1 && FFTSize != 0)
    StabilizationCount = int(std::lround(StabilizationTime * SampleRate / Hop()));
}

void MPitchFFTBase::UpdateSpeed()
{
  if (SampleRate < 1)
    return;
  if (Speed + 1e-10 >= 1)
  {
    SpeedLimiting = false;
    return;
  }
  double const s2 = Speed * Speed;
  SpeedStep = Hop() * (20 * s2 * s2 + 0.01) / SampleRate;
  if (StabilizationCount > 0)
    SpeedStep *= StabilizationCount;
  SpeedLimiting = true;
}

void MPitchFFTBase::UpdateFrequencyRange()
{
  if (SampleRate < 1)
    return;
  int const top = std::max(FFTSize / 2 - 1, 0);
  auto limit = [top](double bin) { return int(std::clamp(bin, 0.0, double(top))); }; // NaN gives 0
  LowestBin = limit(std::floor(MinimumFrequency * FFTSize / SampleRate));
  HighestBin = std::max(limit(std::ceil(MaximumFrequency * FFTSize / SampleRate)), LowestBin);
}

// ---- Analysis -----------------------------------------------------------------------------------------------------

// The phases and magnitudes through the polar kernels (the same bits in every build).
void MPitchFFTBase::ProcessFFTBinAnalysis(float const* spectrum, int firstBin, int endBin)
{
  int const e = FFTSize / 2;
  if (e < 1 || Magnitudes.GetCount() < e)
    return;
  FormHeldPhases();
  float* phase = Phases.GetData();
  float* magnitude = Magnitudes.GetData();
  // Only the bins whose frequencies are wanted need their phases (most of the time, in the detection range).
  int const first = std::clamp(firstBin, 0, e);
  int const end = std::clamp(endBin, first, e);
  PolarOfBins(spectrum, magnitude, phase, e, first, end);
  double const advance = PhaseAdvancePerBin;
  float* previous = PreviousPhases.GetData();
  double* frequency = BinFrequencies.GetData();
  // Branch-free in the kernel: the phases and previous phases lie within ±π and advance·k within π·hop, so the whole
  // turns fit an int.
  MArray_BinFrequencies_FloatPtr(phase, previous, frequency, first, end, advance, BinWidth);
  ProcessMagnitudeProducts();
}

void MPitchFFTBase::ProcessFFTBinAnalysisDeferred(float const* spectrum, int phaseEnd)
{
  int const e = FFTSize / 2;
  if (e < 1 || Magnitudes.GetCount() < e)
    return;
  // A multiple of 8: the polar pass's groups of eight then end there, and the magnitude pass's groups of four go on
  // from it, so every magnitude has the bits of one pass over all bins.
  int const end = std::min(e, (std::clamp(phaseEnd, 1, e) + 7) & ~7);
  if (m_phasesEnd < end)
    FormHeldPhases();
  float* const magnitude = Magnitudes.GetData();
  float* const phase = Phases.GetData();
  if (end == e)
    PolarOfBins(spectrum, magnitude, phase, e, 1, e);
  else
  {
    float const dcPhase = phase[0];
    MArray_CartesianToPolar_FloatPtr(spectrum, magnitude, phase, end);
    phase[0] = dcPhase;
    MArray_Magnitude_FloatPtr(spectrum + 2 * end, magnitude + end, e - end);
    MPerformancePrimitives::Copy(spectrum + 2 * end, m_heldPairs.GetData() + 2 * end, 2 * (e - end));
  }
  m_phasesEnd = end;
  m_handedOn = false;
  ProcessMagnitudeProducts();
}

void MPitchFFTBase::ExtendPhases(float const* spectrum, int end) noexcept
{
  int const to = std::min(end, FFTSize / 2);
  if (to <= m_phasesEnd)
    return;
  MArray_Phase_FloatPtr(spectrum + 2 * m_phasesEnd, LastPhases() + m_phasesEnd, to - m_phasesEnd);
  m_phasesEnd = to;
}

int MPitchFFTBase::FirstBinAbove(double frequency) const noexcept
{
  int const e = FFTSize / 2;
  if (!(BinWidth > 0.0) || !(PhaseAdvancePerBin > 0.0))
    return e;
  double const from = std::floor(frequency / BinWidth + Pi / PhaseAdvancePerBin * (1.0 + 1e-6)) + 1.0;
  return from < double(e) ? std::max(1, int(from)) : e; // NaN gives e
}

void MPitchFFTBase::FormHeldPhases() noexcept
{
  int const e = FFTSize / 2;
  if (m_phasesEnd >= e)
    return;
  // The held pairs start at or below the first phase the deferred frame left unformed.
  MArray_Phase_FloatPtr(m_heldPairs.GetData() + 2 * m_phasesEnd, LastPhases() + m_phasesEnd, e - m_phasesEnd);
  m_phasesEnd = e;
}

void MPitchFFTBase::FinishBinFrequencies(int const* bins, int count) noexcept
{
  int const e = FFTSize / 2;
  if (e < 1 || Magnitudes.GetCount() < e)
    return;
  // The frequency kernel's formula at the listed bins; then this frame's phases are the next frame's previous ones
  // (the analysis wrote bins 1 .. N/2 − 1), bin 0 of each array kept where it was.
  MArray_PeakFrequencies_FloatPtr(Phases.GetData(), PreviousPhases.GetData(), BinFrequencies.GetData(), bins, count,
                                  PhaseAdvancePerBin, BinWidth);
  std::swap(Phases, PreviousPhases);
  std::swap(Phases[0], PreviousPhases[0]);
  m_handedOn = true;
}

void MPitchFFTBase::ProcessFFTBinAnalysisForDecision(float const* spectrum, int firstBin, int endBin)
{
  FormHeldPhases();
  int const e = FFTSize / 2;
  // The magnitude pass works in groups of four from bin 0, so a pass over a multiple of four bins, or a group
  // of its own, gives the whole pass's bits; with end < N/2 the one-step analysis takes the separate passes too.
  int const low = std::min(e, (2 * HighestBin + 2 + 3) & ~3);
  int const first = std::clamp(firstBin, 0, e);
  int const end = std::clamp(endBin, first, e);
  bool const lowOnly = Mode == MPitchDetectionMode::Robust && AutocorrelationValid && ProductCount == 0 &&
                       HarmonicsCount == 0 && HighestBin >= 0 && low < e && end < e &&
                       Magnitudes.GetCount() >= e;
  float const rest = lowOnly ? PeakMagnitudeAbove(spectrum, low) : -1.0f;
  if (rest < 0)
  {
    ProcessFFTBinAnalysis(spectrum, firstBin, endBin);
    return;
  }
  float* phase = Phases.GetData();
  float* magnitude = Magnitudes.GetData();
  MArray_Phase_FloatPtr(spectrum + 2 * first, phase + first, end - first);
  MArray_Magnitude_FloatPtr(spectrum, magnitude, low);
  MArray_BinFrequencies_FloatPtr(phase, PreviousPhases.GetData(), BinFrequencies.GetData(), first, end,
                                 PhaseAdvancePerBin, BinWidth);
  PeakMagnitude = std::max(MVectorDSP::Maximum(magnitude, low), rest);
}

float MPitchFFTBase::PeakMagnitudeAbove(float const* spectrum, int from) const noexcept
{
  int const e = FFTSize / 2;
  // Squares in float rank the bins to within a few units of 2^−24 while they stay normal and finite; the groups
  // holding a bin within 1e-5 of the largest then take the magnitude pass itself (sqrt and rounding keep the order).
  auto sums = [spectrum](int k) { // x² + y² of bins k .. k + 3
    __m128 const a = _mm_loadu_ps(spectrum + 2 * k), b = _mm_loadu_ps(spectrum + 2 * k + 4);
    __m128 const p = _mm_mul_ps(a, a), q = _mm_mul_ps(b, b);
    return _mm_add_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
  };
  __m128 const largest = _mm_set1_ps(FLT_MAX);
  __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));
  int const groups = e & ~3;
  int k = 0;
  for (; k < from; k += 4)
    finite = _mm_and_ps(finite, _mm_cmple_ps(sums(k), largest)); // false for infinite or NaN
  __m128 top = _mm_setzero_ps();
  for (; k < groups; k += 4)
  {
    __m128 const s = sums(k);
    finite = _mm_and_ps(finite, _mm_cmple_ps(s, largest));
    top = _mm_max_ps(top, s);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, top);
  float best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  bool ok = _mm_movemask_ps(finite) == 15;
  for (; k < e; ++k) // the last bins when N/2 is no multiple of 4
  {
    float const s = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    ok = ok && s <= FLT_MAX;
    best = std::max(best, s);
  }
  if (!ok || !(best >= 1e-30f))
    return -1.0f;
  __m128 const threshold = _mm_set1_ps(best * (1.0f - 1e-5f));
  float peak = 0.0f;
  for (int g = from; g < e; g += 4)
  {
    int const count = std::min(4, e - g);
    if (count == 4 && _mm_movemask_ps(_mm_cmpge_ps(sums(g), threshold)) == 0)
      continue;
    float four[4];
    MArray_Magnitude_FloatPtr(spectrum + 2 * g, four, count);
    for (int i = 0; i < count; ++i)
      peak = std::max(peak, four[i]);
  }
  return peak;
}

void MPitchFFTBase::ProcessMagnitudeProducts() noexcept
{
  int const e = FFTSize / 2;
  float* magnitude = Magnitudes.GetData();
  PeakMagnitude = MVectorDSP::Maximum(magnitude, e);
  if (ProductCount >= 1)
  {
    float* scratch = ScratchSpectrum.GetData();
    for (int p = 1; p <= ProductCount; ++p)
    {
      int const l = e >> p;
      if (l < 1)
        break;
      for (int i = 0; i < l; ++i)
        scratch[i] = (magnitude[2 * i] + magnitude[2 * i + 1]) * magnitude[i];
      float const top = std::max(MVectorDSP::Maximum(scratch, l), 1e-10f);
      for (int i = 0; i < l; ++i)
        magnitude[i] = scratch[i] * PeakMagnitude / top;
    }
    int const from = std::min(e >> std::min(ProductCount, 30), e);
    MVectorDSP::Clear(magnitude + from, e - from);
  }
}

int MPitchFFTBase::ShortAutocorrelationLag(int n, float const* block) noexcept
{
  // Zero-padded to M = 1.5·n points the circular correlation holds r[lag] + r[M − lag], and r[M − lag] is 0 for
  // lag ≤ n/2. Every longer lag pairs samples of the first half with samples of the second, so by Cauchy–Schwarz
  // |r[lag]| ≤ √(E₁·E₂) of the halves' energies: a shorter lag above that bound is the longest correlation's choice.
  int const m = 3 * (n / 2);
  int const half = n / 2;
  MTemp temp(int(sizeof(float)) * ShortCorrelationFloats(n));
  float* r = temp.Take<float>(m + 512); // the work area starts off the data's 4 KiB aliases
  float* work = temp.Take<float>(MFFTLayer::GetScratchCount(m));
  MPerformancePrimitives::Copy(block, r, n);
  MVectorDSP::Clear(r + n, m - n);
  // Eight lanes of float sums per half; the margin below covers their rounding.
  using F8 = float __attribute__((vector_size(32)));
  F8 first = {}, second = {};
  int i = 0;
  for (; i + 8 <= half; i += 8)
  {
    F8 a, b;
    std::memcpy(&a, block + i, sizeof a);
    std::memcpy(&b, block + half + i, sizeof b);
    first += a * a;
    second += b * b;
  }
  double e1 = 0.0, e2 = 0.0;
  for (int j = 0; j < 8; ++j)
  {
    e1 += double(first[j]);
    e2 += double(second[j]);
  }
  for (; i < half; ++i)
  {
    e1 += double(block[i]) * double(block[i]);
    e2 += double(block[half + i]) * double(block[half + i]);
  }
  float gain = 1.0f / float(m);
  MFFTLayer::ForwardProcessInverse(*m_shortCorrelation, r, ScaledPowerSpectrum, &gain, work,
                                   MFFTLayer::GetScratchCount(m), 1.0f);
  if (!(r[0] > 1e-5f))
  {
    EstimateBin = -1;
    return -1;
  }
  int t = 1;
  while (t <= half && !(r[t] < 0))
    ++t;
  while (t <= half && !(r[t] > 0))
    ++t;
  if (t > half)
    return -2;
  int const start = t > 3 ? t : 3;
  float const best = MVectorDSP::MaximumMagnitude(r + start, half + 1 - start);
  // A margin for the rounding of both transforms and of the energies.
  if (!(double(best) > 1.001 * std::sqrt(e1 * e2) + 1e-6 * double(r[0])))
    return -2;
  int lag = start;
  while (lag < half && !(std::fabs(r[lag]) == best))
    ++lag;
  EstimateBin = n / lag;
  return lag;
}

int MPitchFFTBase::GetFundamentalUsingAutoCorrelation(int n, float const* block)
{
  int lag = -2;
  if (m_shortCorrelation && n == FFTSize)
  {
    if (m_fullCorrelationBlocks > 0)
      --m_fullCorrelationBlocks;
    else
    {
      lag = ShortAutocorrelationLag(n, block);
      if (lag == -2)
        m_fullCorrelationBlocks = 7; // then the short form again from the eighth block on
    }
  }
  if (lag == -2)
    lag = MSpectralUtils::GetFundamentalUsingAutoCorrelation(n, block, EstimateBin, AutocorrelationFFT);
  if (EstimateBin >= 1 && EstimateBin < BinFrequencies.GetCount() && BinFrequencies[EstimateBin] >= 500)
  {
    AutocorrelationValid = false;
    EstimateBin = -1;
    return -1;
  }
  AutocorrelationValid = lag > 0;
  return lag;
}

int MPitchFFTBase::Climb(int i, int lo, int e) const noexcept
{
  float const* m = Magnitudes.GetData();
  while (lo < i && i < e)
  {
    if (m[i - 1] >= m[i + 1])
    {
      if (m[i] >= m[i - 1])
        break;
      --i;
    }
    else
    {
      if (m[i] >= m[i + 1])
        break;
      ++i;
    }
  }
  return std::clamp(i, lo, std::max(e, lo));
}

int MPitchFFTBase::PostProcessFundamentalUsingAutoCorrelation(int lowestBin, int highestBin)
{
  int const e = std::min(FFTSize / 2 - 1, highestBin);
  int f = Climb(EstimateBin, lowestBin, e);
  float const* m = Magnitudes.GetData();
  if (f >= 0 && f < FFTSize / 4 && BinFrequencies[f] >= 500 && m[f] < 0.0316f * m[2 * f])
    f = Climb(2 * f, lowestBin, e);
  EstimateBin = f;
  return f;
}

int MPitchFFTBase::GetFundamentalFromMagnitudes()
{
  int const e = FFTSize / 2;
  if (e < 1)
    return -1;
  float const* m = Magnitudes.GetData();
  float* s = ScratchSpectrum.GetData();
  MPerformancePrimitives::Copy(m, s, e);
  if (FFTSize < 2 || MVectorDSP::Maximum(m, e) < 1)
    return -1;
  int const lowest = LowestBin;
  int const highest = std::min(HighestBin, e);
  int const peak = highest > lowest ? ArgMax(s, lowest, highest) : lowest;
  int start = lowest;
  if (peak > lowest)
  {
    float const below = MVectorDSP::Maximum(s + lowest, peak - 1 - lowest);
    if (below >= 0.01f * s[peak])
    {
      float const threshold = float(0.01 * s[peak]);
      for (int i = peak - 1; i >= lowest; --i)
        if (s[i] < threshold)
          s[i] = 0;
      start = peak;
      for (int i = lowest; i < peak; ++i)
        if (s[i] >= threshold)
        {
          start = i;
          break;
        }
      for (int i = start; 2 * i < e - 2; ++i)
        s[i] *= m[2 * i] + m[2 * i + 1];
      int i = start;
      for (; 3 * i < e - 3; ++i)
        s[i] *= m[3 * i] + m[3 * i + 1] + m[3 * i + 2];
      MVectorDSP::Clear(s + i, e - i);
    }
  }
  int result = ArgMax(s, start, highest);
  if (result <= lowest)
    result = -1;
  if (result >= 4)
  {
    float const t = 0.1f * s[result];
    // A lower bin must hold a partial of its own (a mend): the product at half a low fundamental's bin takes that
    // fundamental and its harmonics in, so on the flank of the fundamental's own peak it passes the 10 % test on
    // leakage alone (an E2 pluck at N = 2048 read as 39 Hz). A bin weaker than a tenth of the result that is no
    // peak of the magnitudes is therefore passed over.
    float const weak = 0.1f * m[result];
    auto own = [&](int c) { return m[c] >= weak || ((c == 0 || m[c] >= m[c - 1]) && m[c] >= m[c + 1]); };
    auto qualify = [&](int c)
    {
      if (s[c] >= t && own(c))
        return c;
      if (c + 1 < e && s[c + 1] >= t && own(c + 1))
        return c + 1;
      if (s[c - 1] >= t && own(c - 1))
        return c - 1;
      return -1;
    };
    int choice = result;
    if (int q = qualify(result / 2); q >= 0)
      choice = q;
    if (result >= 6)
      if (int q = qualify(result / 3); q >= 0)
        choice = q;
    if (result >= 8)
      if (int q = qualify(result / 4); q >= 0)
        choice = q;
    result = choice;
  }
  EstimateBin = result;
  return result;
}

// ---- Decision -----------------------------------------------------------------------------------------------------

void MPitchFFTBase::UpdatePitch(int a)
{
  int const e = FFTSize / 2;
  if (a < 0 || a >= e)
    return;
  double const* frequency = BinFrequencies.GetData();
  float const* m = Magnitudes.GetData();
  double c = frequency[a];
  if (c >= 1 && HarmonicsCount > 0)
  {
    m_harmonics.SetCountZeroIfChanged(0);
    m_harmonics.Add(c);
    for (int k = 2; k <= HarmonicsCount + 1 && (long long)k * a + 4 < e; ++k)
    {
      int const h = k * a;
      double const value = frequency[h] / k;
      if (m[h] >= 0.1f * m[a] && std::fabs(value / c - 1) < 0.1)
        m_harmonics.Add(value); // room for N/2 + 1 values made at set-up
    }
    if (m_harmonics.GetCount() > 2)
    {
      m_harmonics.MergeSort();
      c = m_harmonics[m_harmonics.GetCount() / 2];
    }
  }
  FundamentalBin = a;
  if (SpeedLimiting && Pitch >= 1)
  {
    if (c < 1)
      return;
    double const current = std::log10(Pitch);
    c = std::pow(10.0, std::clamp(std::log10(c), current - SpeedStep, current + SpeedStep));
  }
  Pitch = c;
}

void MPitchFFTBase::ProcessPitchDetector(float const*)
{
  int const e = FFTSize / 2;
  if (e < 1)
    return;
  if (LevelThreshold > 1e-20 && LevelThreshold * e > PeakMagnitude)
    return;
  int f;
  switch (Mode)
  {
  case MPitchDetectionMode::Robust:
    f = AutocorrelationValid ? PostProcessFundamentalUsingAutoCorrelation(LowestBin, HighestBin)
                             : GetFundamentalFromMagnitudes();
    break;
  case MPitchDetectionMode::Spectrum:
    f = GetFundamentalFromMagnitudes();
    break;
  case MPitchDetectionMode::LoudestFrequency:
    f = ArgMax(Magnitudes.GetData(), LowestBin, std::min(HighestBin, e));
    break;
  default:
    return;
  }
  if (f < 1 || f >= e)
    return;
  double const g = BinFrequencies[f];
  if (!(g >= MinimumFrequency && g <= MaximumFrequency))
    return;
  if (StabilizationCount <= 0)
  {
    UpdatePitch(f);
    return;
  }
  if (g < 0.8 * CandidateFrequency || g > 1.25 * CandidateFrequency)
  {
    CandidateFrequency = g;
    StabilizationCountdown = StabilizationCount;
    return;
  }
  int const was = StabilizationCountdown--;
  if (was > 1)
    CandidateFrequency = g;
  else
  {
    UpdatePitch(f);
    CandidateFrequency = g;
    StabilizationCountdown = StabilizationCount;
  }
}

// ---- Reader -------------------------------------------------------------------------------------------------------

void MPitchDetectorFFT::Actualise()
{
  MAudioFFTReader::Actualise();
  if (Detector.SampleRate >= 1)
  {
    Detector.InitializePitchDetector(OverlapRatio, Detector.SampleRate, Size);
    Reset();
  }
}

void MPitchDetectorFFT::ProcessBeforeWindowing(int size, float* frame)
{
  if (Detector.MaximumFrequency < 5001)
    Detector.GetFundamentalUsingAutoCorrelation(size, frame);
  else
    Detector.AutocorrelationValid = false;
}

void MPitchDetectorFFT::ProcessFFT(int size, float* spectrum)
{
  Detector.ProcessFFTBinAnalysisForDecision(spectrum, Detector.LowestBin,
                                            Detector.HarmonicsCount < 2 ? Detector.HighestBin : size / 2);
  Detector.ProcessPitchDetector(spectrum);
}
