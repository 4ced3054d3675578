/*
 * Designs one low-pass for the chosen rate, factor and kind, then uses it twice per block: after
 * zero-stuffing on the way up and before decimation on the way down. RunFilter picks FFT
 * convolution or the section cascade for both directions. The design is shared by the channels,
 * while filter memories and oversampled arrays live in each channel's State. A block goes through
 * SetSource or SetNullSource, then the caller's processing, then GetDestination, with the same n
 * throughout.
 */
#include "audio/filters/MAudioOversampling.h"

#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
  // The FIR spans 1/187.5 s at the oversampled rate.
  constexpr double FilterSeconds = 0.005333333333333333;
  // Both cutoffs are fractions of the host rate, not of the oversampled one, and lie just below
  // its half.
  constexpr double FIRCutoff = 0.49;
  // 20000 Hz at 44100 Hz.
  constexpr double IIRCutoff = 0.45351473922902497;
  constexpr int IIRTail = 1024;
}

MAudioOversampling::MAudioOversampling()
{
  Initialize();
}

bool MAudioOversampling::Initialize(double sampleRate, int factor, bool linearPhase)
{
  if (std::fabs(sampleRate - m_sampleRate) < 1e-10 && factor == m_factor && linearPhase == m_linearPhase)
    return false;
  m_sampleRate = sampleRate;
  m_factor = factor;
  m_linearPhase = linearPhase;
  // The overload without arguments reads the three fields, so they must be stored first.
  Initialize();
  return true;
}

void MAudioOversampling::Initialize()
{
  if (m_factor < 2)
    return;
  double const rate = m_factor * m_sampleRate;
  if (m_linearPhase)
  {
    double const t = std::nearbyint(rate * FilterSeconds);
    // Written as a negated range so that a NaN length is refused as well.
    if (!(t >= 0 && t < double(1 << 24)))
      throw std::bad_alloc();
    int const target = int(t);
    int const power = target < 3 ? target : int(std::bit_ceil(unsigned(target)));
    // Takes the power of two nearer to the target, the lower one on a tie. 44100 Hz at factor 3
    // gives a target of 706: 1024 is 318 away and 512 is 194 away, so 512 is used, which the
    // design makes 513 taps.
    int const length = std::abs(power - target) < std::abs(power / 2 - target) ? power : power / 2;
    // The transition width of −1 turns off the length estimate, so all taps are filled.
    // InitializeFFT has to follow, because blocks are filtered with the spectrum and not with the
    // taps.
    InitializeLowPass(FIRCutoff * m_sampleRate, rate, length, -1, true);
    InitializeFFT();
    return;
  }
  MHigherOrderFilterDefinition const& butterworth = MHigherOrderFilterDefinitions[SectionCount - 1];
  for (int i = 0; i < SectionCount; ++i)
    m_sections[i].Initialize(MFilterType::LowPass, 0, IIRCutoff * m_sampleRate, rate, butterworth.Q[i]);
  m_sectionCount = SectionCount;
  m_sections[0].AllowOrder4 = true;
  MFilterPrepareOrder4Chain(m_sections, nullptr, m_sectionCount);
  // One pass refreshes the derived data the kernels keep in the sections, so that no block call writes them.
  MFilterState scratchStates[SectionCount];
  // Runs on throwaway states, so no channel's filter memory is touched.
  float silence[8] = {};
  MFilterMultiProcessSamplesPtr(m_sections, scratchStates, m_sectionCount, silence, silence, 8, 1);
}

void MAudioOversampling::SizeTo(MStaticList<float, 0>& list, int length)
{
  // Never shrinks, so an array can be longer than the current block; State::Length has the valid
  // count.
  if (list.GetCount() < length)
    list.SetCountZeroIfChanged(length);
}

void MAudioOversampling::Reserve(State& state, int maxBlock) const
{
  // Widened before the multiplication, so that the limit is tested on the true product.
  long long m = (long long)std::max(maxBlock, 1) * std::max(m_factor, 1);
  if (m > (1 << 28))
    throw std::bad_alloc();
  SizeTo(state.Source, int(m));
  SizeTo(state.Destination, int(m));
  if (m_factor >= 2 && m_linearPhase && GetFFTSize() >= 2)
  {
    MFIRFFT<float>::Reserve(state.UpFIR, int(m));
    MFIRFFT<float>::Reserve(state.DownFIR, int(m));
  }
}

void MAudioOversampling::ClearState(State& state) const noexcept
{
  if (m_factor < 2)
    return;
  // Both kinds of memory are cleared, whichever filter is in use.
  for (int i = 0; i < SectionCount; ++i)
    state.UpSections[i] = state.DownSections[i] = MFilterState();
  ResetState(state.UpFIR);
  ResetState(state.DownFIR);
}

int MAudioOversampling::GetLatency() const noexcept
{
  if (m_factor < 2 || !m_linearPhase)
    return 0;
  // Each filter delays by half the FFT size, through its primed output, plus half the taps, and
  // there are two filters. With 513 taps, FFT size 1024 and factor 2: 1537 / 2 = 768, doubled to
  // 1536, is 768 host samples.
  return ((GetTapCount() + GetFFTSize()) / 2 * 2) / m_factor;
}

int MAudioOversampling::GetTailSize() const noexcept
{
  if (m_factor < 2)
    return 0;
  return m_linearPhase ? GetTapCount() / m_factor : IIRTail;
}

void MAudioOversampling::RunFilter(MFIRFFT<float>::StateFFT& fir, MFilterState* sections, float* samples,
                                   int m) const
{
  if (m_linearPhase)
    ProcessSamplesFFT(fir, samples, samples, m);
  else
    MFilterMultiProcessSamplesPtr(m_sections, sections, m_sectionCount, samples, samples, m, 1);
}

void MAudioOversampling::SetSource(State& state, float const* in, int n) const
{
  int const f = m_factor;
  int const m = n > 0 ? n * f : 0;
  SizeTo(state.Source, m);
  SizeTo(state.Destination, m);
  state.Length = m;
  float* source = state.Source.GetData();
  // The array may still hold the previous block, and the loop below writes just every f-th sample.
  MVectorDSP::Clear(source, m);
  if (in && n > 0)
  {
    // Stuffing zeros lowers the level by the factor, which this gain restores: at factor 2 the
    // input 0.5, 0.25 becomes 1, 0, 0.5, 0 before the filter.
    auto const gain = float(f);
    for (int i = 0; i < n; ++i)
      source[i * f] = in[i] * gain;
    RunFilter(state.UpFIR, state.UpSections, source, m);
  }
  MVectorDSP::Clear(state.Destination.GetData(), m);
}

void MAudioOversampling::SetNullSource(State& state, int n) const
{
  int const m = n > 0 ? n * m_factor : 0;
  SizeTo(state.Destination, m);
  // Source is not touched here and may still hold an earlier block.
  state.Length = m;
  MVectorDSP::Clear(state.Destination.GetData(), m);
}

void MAudioOversampling::GetDestination(State& state, float* out, int n, bool add) const
{
  if (n < 1)
    return;
  int const m = n * m_factor;
  SizeTo(state.Destination, m);
  float* destination = state.Destination.GetData();
  // Filters in place and advances the channel's memory, so it must run once per block, after the
  // processing has written its output.
  RunFilter(state.DownFIR, state.DownSections, destination, m);
  if (add)
    MArray_UnpadAdd_FloatPtr(out, destination, n, m_factor);
  else
    MArray_Unpad_FloatPtr(out, destination, n, m_factor);
}
