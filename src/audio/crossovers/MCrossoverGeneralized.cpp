#include "audio/crossovers/MCrossoverGeneralized.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MDebugCheck.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

char const* const MCrossoverGeneralizedType::Names[8] = {
    "6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct", "48dB/oct", "72dB/oct", "96dB/oct", "120dB/oct",
};

MCrossoverGeneralizedType::Enum MCrossoverGeneralizedType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MCrossoverGeneralizedType>(text, Fallback);
}

namespace
{
  bool FirstOrder(MCrossoverGeneralizedType::Enum type) noexcept
  {
    return type == MCrossoverGeneralizedType::FirstOrderA || type == MCrossoverGeneralizedType::FirstOrderB;
  }

  // The longest chain of G bands: band 0 or 1 of type 7, the two passes of five sections of G − 1 splits.
  int LongestChain(int bands) noexcept
  {
    return 10 * std::max(bands - 1, 0);
  }

  void Design(MMultiFilter<5>& set, MFilterType::Enum type, int count, double const* q, double frequency,
              double sampleRate)
  {
    // Sections are shared by both passes and by the chains of several bands, each time beside another section, so
    // no pair may fuse into a fourth-order record made for one partner: AllowOrder4 stays clear.
    for (int j = 0; j < count; ++j)
    {
      set.Filters[j].Initialize(type, 0, frequency, sampleRate, q ? q[j] : 0.5);
      set.Filters[j].AllowOrder4 = false;
    }
    set.Count = count;
  }

  template<class T>
  void Copy(T const* in, T* out, int n) noexcept
  {
    if (in != out && n > 0)
      std::memmove(out, in, sizeof(T) * std::size_t(n));
  }

  void RunSet(MMultiFilter<5>& set, MMultiFilter<5>::State& slot, float const* in, float* out, int n)
  {
    MFilterMultiProcessSamplesPtr(set.Filters, slot.States, set.Count, in, out, n, 1);
  }

  void RunSet(MMultiFilter<5>& set, MMultiFilter<5>::State& slot, double const* in, double* out, int n)
  {
    MFilterMultiProcessSamplesDoublePtr(set.Filters, slot.States, set.Count, in, out, n, 1);
  }

  void RunPointers(MFilter* const* filters, MFilterState* const* states, int count, float const* in, float* out, int n)
  {
    MFilterMultiProcessSamples_PointersPtr(filters, states, count, in, out, n, 1);
  }

  void RunPointers(MFilter* const* filters, MFilterState* const* states, int count, double const* in, double* out,
                   int n)
  {
    MFilterMultiProcessSamplesDouble_PointersPtr(filters, states, count, in, out, n, 1);
  }

  void Negate(float* data, int n)
  {
    MArray_NegI_FloatPtr(data, n);
  }

  void Negate(double* data, int n)
  {
    MArray_NegI_DoublePtr(data, n);
  }

  void ReportBadBand([[maybe_unused]] char const* reason)
  {
#if VH_DEBUG_CHECKS
    MDebugCheckFailed(reason);
#endif
  }
} // namespace

// ---- States -------------------------------------------------------------------------------------------------------

void MCrossoverGeneralized::State::SetBandCount(int bands)
{
  if (bands == BandCount)
    return;
  BandCount = bands;
  // Keep the storage: shrinking it here would free on the audio thread. Growing takes the inline part up to 144
  // slots, else a heap block of the next power of two.
  Slots.Clear(false, false);
  Slots.SetCountZeroIfChanged(4 * bands * bands);
}

void MCrossoverGeneralized::State::Reserve(int bands)
{
  bands = std::clamp(bands, 1, MaxBands);
  int const slots = 4 * bands * bands;
  if (slots <= 144)
  {
    // Back to the inline part when the slots in use fit, so a state that went beyond 6 bands frees its block here.
    if ((!Slots.UsesInlinePart() || Slots.GetCapacity() < 144) && Slots.GetCount() <= 144)
      Slots.AllocateSpecific(144);
  }
  else
    Slots.AllocateUp(slots);
  if (int const bytes = ChainScratchBytes(bands))
    MTemp::Reserve(bytes, 1);
}

template<class T>
void MCrossoverGeneralized::StateOptimized<T>::Reserve(int bands, int maxBlock)
{
  State::Reserve(bands);
  int const n = std::max(maxBlock, 0);
  int const capacity = n < 3 ? n : int(std::bit_ceil(unsigned(n)));
  // The rows of every band (the first-order types need one, but a state does not know its crossover's type).
  int const rows = std::clamp(bands, 1, MaxBands);
  if (Buffer.GetCount() < rows * capacity)
    Buffer.SetCountZeroIfChanged(rows * capacity);
}

template struct MCrossoverGeneralized::StateOptimized<float>;
template struct MCrossoverGeneralized::StateOptimized<double>;

int MCrossoverGeneralized::ChainScratchBytes(int bands) noexcept
{
  int const sections = LongestChain(std::clamp(bands, 1, MaxBands));
  if (sections <= InlineChainSections)
    return 0;
  return sections * int(sizeof(MFilter*) + sizeof(MFilterState*));
}

// ---- Design -------------------------------------------------------------------------------------------------------

void MCrossoverGeneralized::Initialize(int bands, double const* frequencies, double sampleRate,
                                       MCrossoverGeneralizedType::Enum type)
{
  bands = std::clamp(bands, 1, MaxBands);
  m_type = MCrossoverGeneralizedType::Enum(std::clamp(int(type), 0, 7));
  m_bandCount = bands;
  auto resize = [](MList<MMultiFilter<5>>& list, int count)
  {
    int const before = list.GetCount();
    list.SetCount(count, true);
    for (int i = before; i < count; ++i)
      list[i]->Count = 5;
  };
  resize(m_highPass, bands - 1);
  resize(m_lowPass, bands - 1);
  resize(m_allPass, bands);
  double const highest = 0.499 * sampleRate;
  for (int k = 0; k < bands - 1; ++k)
  {
    // Above the limit the bilinear first-order design divides by zero (at fs/2) and the second-order ones turn
    // unstable; zero, negative and NaN would leave a pole on or outside the unit circle.
    double const given = frequencies[k];
    double const f = given > 0 ? std::min(given, highest) : 1e-6 * sampleRate;
    MMultiFilter<5>& hp = *m_highPass[k];
    MMultiFilter<5>& lp = *m_lowPass[k];
    MMultiFilter<5>& ap = *m_allPass[k];
    switch (m_type)
    {
    case MCrossoverGeneralizedType::FirstOrderA:
      Design(hp, MFilterType::HighPassBilinear, 1, nullptr, f, sampleRate);
      Design(lp, MFilterType::LowPassBilinear, 1, nullptr, f, sampleRate);
      ap.Count = 0;
      break;
    case MCrossoverGeneralizedType::FirstOrderB:
      Design(hp, MFilterType::HighPassFixedZero, 1, nullptr, f, sampleRate);
      Design(lp, MFilterType::LowPassFixedZero, 1, nullptr, f, sampleRate);
      ap.Count = 0;
      break;
    case MCrossoverGeneralizedType::Slope12:
      Design(hp, MFilterType::HighPass, 1, nullptr, f, sampleRate);
      Design(lp, MFilterType::LowPass, 1, nullptr, f, sampleRate);
      Design(ap, MFilterType::AllPass1, 1, nullptr, f, sampleRate);
      break;
    default:
    {
      MHigherOrderFilterDefinition const& d = MHigherOrderFilterDefinitions[m_type - 3];
      Design(hp, MFilterType::HighPass, d.Count, d.Q, f, sampleRate);
      Design(lp, MFilterType::LowPass, d.Count, d.Q, f, sampleRate);
      Design(ap, MFilterType::AllPass, d.Count, d.Q, f, sampleRate);
      break;
    }
    }
  }
}

// ---- Chains -------------------------------------------------------------------------------------------------------

// The sections of one band's chain and their slots: in the call's own arrays up to InlineChainSections, else in
// MTemp scratch, so the stack holds 1 KiB whatever the band count.
class MCrossoverGeneralized::Chain
{
public:
  /// Beyond the inline arrays every band asks for the longest chain's bytes, so all chains of a crossover take
  /// blocks of one MTemp size class, the one State::Reserve fills.
  Chain(int sections, int bands)
  {
    if (sections <= InlineChainSections)
      return;
    m_scratch.emplace(std::max(ChainScratchBytes(bands), sections * int(sizeof(MFilter*) + sizeof(MFilterState*))));
    Filters = m_scratch->Take<MFilter*>(sections);
    States = m_scratch->Take<MFilterState*>(sections);
  }
  Chain(Chain const&) = delete;
  Chain& operator=(Chain const&) = delete;

  void Add(MMultiFilter<5>& set, MMultiFilter<5>::State& slot) noexcept
  {
    for (int j = 0; j < set.Count; ++j)
    {
      Filters[Count] = &set.Filters[j];
      States[Count] = &slot.States[j];
      ++Count;
    }
  }

  MFilter** Filters = m_filters;
  MFilterState** States = m_states;
  int Count = 0;

private:
  MFilter* m_filters[InlineChainSections];
  MFilterState* m_states[InlineChainSections];
  std::optional<MTemp> m_scratch;
};

// Calls visit(set, slot) for the sets of band J's chain in order, with the band's own slots.
template<class Visit>
void MCrossoverGeneralized::VisitChain(State& state, int band, bool allPasses, Visit&& visit)
{
  int const g = m_bandCount;
  int const j = band;
  if (FirstOrder(m_type))
  {
    for (int s = 0; s < j; ++s)
      visit(*m_highPass[s], state.Slot(4 * j, s));
    if (j < g - 1)
      visit(*m_lowPass[j], state.Slot(4 * j + 2, 0));
    return;
  }
  bool const twice = m_type != MCrossoverGeneralizedType::Slope12;
  if (allPasses)
    for (int s = 0; s <= j - 2; ++s)
      visit(*m_allPass[s], state.Slot(4 * j + 1, s));
  if (j >= 1)
  {
    visit(*m_highPass[j - 1], state.Slot(4 * j, 0));
    if (twice)
      visit(*m_highPass[j - 1], state.Slot(4 * j, 1));
  }
  for (int s = j; s <= g - 2; ++s)
  {
    visit(*m_lowPass[s], state.Slot(4 * j + 2, s));
    if (twice)
      visit(*m_lowPass[s], state.Slot(4 * j + 3, s));
  }
}

void MCrossoverGeneralized::CollectChain(Chain& chain, State& state, int band, bool allPasses)
{
  VisitChain(state, band, allPasses,
             [&chain](MMultiFilter<5>& set, MMultiFilter<5>::State& slot) { chain.Add(set, slot); });
}

template<class T>
void MCrossoverGeneralized::RunChain(Chain const& chain, int band, T const* in, T* out, int n)
{
  if (chain.Count == 0)
    Copy(in, out, n);
  else
    RunPointers(chain.Filters, chain.States, chain.Count, in, out, n);
  if (m_type == MCrossoverGeneralizedType::Slope12 && (band & 1))
    Negate(out, n);
}

template<class T>
void MCrossoverGeneralized::Process(State& state, int band, T const* in, T* out, int n)
{
  state.SetBandCount(m_bandCount);
  if (n < 1 || m_bandCount < 1)
    return;
  if (band < 0 || band >= m_bandCount)
  {
    ReportBadBand("MCrossoverGeneralized::Process: no such band");
    MVectorDSP::Clear(out, n);
    return;
  }
  int sections = 0;
  VisitChain(state, band, true, [&sections](MMultiFilter<5>& set, MMultiFilter<5>::State&) { sections += set.Count; });
  Chain chain(sections, m_bandCount);
  CollectChain(chain, state, band, true);
  RunChain(chain, band, in, out, n);
}

template<class T>
void MCrossoverGeneralized::ProcessNoAP(State& state, int band, T const* in, T* out, int n)
{
  // The first-order types have no all-passes: their chains are Process's, so linear-phase bands derived from them
  // split the signal rather than each passing all of it.
  if (FirstOrder(m_type))
  {
    Process(state, band, in, out, n);
    return;
  }
  state.SetBandCount(m_bandCount);
  if (n < 1 || m_bandCount < 1)
    return;
  if (band < 0 || band >= m_bandCount)
  {
    ReportBadBand("MCrossoverGeneralized::ProcessNoAP: no such band");
    MVectorDSP::Clear(out, n);
    return;
  }
  int sections = 0;
  VisitChain(state, band, false, [&sections](MMultiFilter<5>& set, MMultiFilter<5>::State&) { sections += set.Count; });
  Chain chain(sections, m_bandCount);
  CollectChain(chain, state, band, false);
  RunChain(chain, band, in, out, n);
}

template<class T>
void MCrossoverGeneralized::ProcessOptimized(StateOptimized<T>& state, int band, T const* in, T* out, int n)
{
  state.SetBandCount(m_bandCount);
  int const g = m_bandCount;
  int const j = band;
  if (j < 0 || j >= g)
  {
    ReportBadBand("MCrossoverGeneralized::ProcessOptimized: no such band");
    if (n > 0)
      MVectorDSP::Clear(out, n);
    return;
  }
#if VH_DEBUG_CHECKS
  if (j > 0 && (state.LastBand != j - 1 || state.LastInput != in))
    MDebugCheckFailed("MCrossoverGeneralized::ProcessOptimized: bands out of order or a changed input");
  else if (n > 0 && in == out && g > 1)
    MDebugCheckFailed("MCrossoverGeneralized::ProcessOptimized: the output is the input");
  state.LastBand = j;
  state.LastInput = in;
#endif
  if (n < 1)
    return;
  if (!FirstOrder(m_type))
  {
    if (g == 1)
    {
      Copy(in, out, n);
      return;
    }
    T* rows = state.Buffer.GetData();
    if (j == 0)
    {
      if (state.Buffer.GetCount() < g * n)
      {
        // Beyond the reserve only: the row capacity rounds up to a power of two from 3 samples on.
        int const capacity = n < 3 ? n : int(std::bit_ceil(unsigned(n)));
        state.Buffer.SetCountZeroIfChanged(g * capacity);
        rows = state.Buffer.GetData();
      }
      Copy(in, rows + std::size_t(g - 1) * std::size_t(n), n);
      SplitTree(state, rows, 0, g - 1, n);
      state.RowLength = n;
    }
    int const length = state.RowLength;
#if VH_DEBUG_CHECKS
    if (length != n)
      MDebugCheckFailed("MCrossoverGeneralized::ProcessOptimized: a band of another length than band 0's");
#endif
    int const available = std::min(length, n);
    Copy(rows + std::size_t(j) * std::size_t(length), out, available);
    if (available < n)
      MVectorDSP::Clear(out + available, n - available);
    return;
  }
  if (j >= 1 && state.Buffer.GetCount() < n)
  {
    // Beyond the reserve only: the capacity rounds up to a power of two from 3 samples on.
    int const capacity = n < 3 ? n : int(std::bit_ceil(unsigned(n)));
    state.Buffer.SetCountZeroIfChanged(capacity);
  }
  T* r = state.Buffer.GetData();
  {
    if (j >= 1)
      RunSet(*m_highPass[j - 1], state.Slot(4 * (j - 1), 0), j == 1 ? in : r, r, n);
    T const* source = j >= 1 ? r : in;
    if (j < g - 1)
      RunSet(*m_lowPass[j], state.Slot(4 * j + 2, 0), source, out, n);
    else
      Copy(source, out, n);
  }
}

// Band m of types 2 to 7 is HP(m − 1)² · AP(0) … AP(m − 2) · LP(m)² … LP(G − 2)² of the input (the squares one
// pass for type 2). The bands lo .. hi share AP(0 .. lo − 2) and LP(hi .. G − 2): row hi holds the input through
// those. The lower half lo .. mid adds LP(mid .. hi − 1)² into row mid, the upper half mid + 1 .. hi adds
// AP(lo − 1 .. mid − 1) in row hi; a single band adds its high-pass. Each set has memory of its own: the low-passes
// in rows 4·lo + 2 and + 3 (split s at index s), the all-passes in row 4·hi + 1, the high-passes in row 4·m.
template<class T>
void MCrossoverGeneralized::SplitTree(State& state, T* rows, int lo, int hi, int n)
{
  auto row = [rows, n](int band) { return rows + std::size_t(band) * std::size_t(n); };
  bool const twice = m_type != MCrossoverGeneralizedType::Slope12;
  if (lo == hi)
  {
    if (lo >= 1)
    {
      RunSet(*m_highPass[lo - 1], state.Slot(4 * lo, 0), row(lo), row(lo), n);
      if (twice)
        RunSet(*m_highPass[lo - 1], state.Slot(4 * lo, 1), row(lo), row(lo), n);
    }
    if (!twice && (lo & 1))
      Negate(row(lo), n);
    return;
  }
  int const mid = (lo + hi) / 2;
  T const* source = row(hi);
  for (int s = hi - 1; s >= mid; --s)
  {
    RunSet(*m_lowPass[s], state.Slot(4 * lo + 2, s), source, row(mid), n);
    source = row(mid);
    if (twice)
      RunSet(*m_lowPass[s], state.Slot(4 * lo + 3, s), row(mid), row(mid), n);
  }
  for (int t = std::max(lo - 1, 0); t <= mid - 1; ++t)
    RunSet(*m_allPass[t], state.Slot(4 * hi + 1, t), row(hi), row(hi), n);
  SplitTree(state, rows, lo, mid, n);
  SplitTree(state, rows, mid + 1, hi, n);
}

template<class T>
void MCrossoverGeneralized::ProcessBypassed(State& state, int slot, T const* in, T* out, int n)
{
  if (n < 1)
    return;
  if (FirstOrder(m_type) || m_bandCount < 2)
  {
    Copy(in, out, n);
    return;
  }
  state.SetBandCount(m_bandCount);
  int const band = std::clamp(slot, 0, m_bandCount - 1);
  // At most five sections per split and MaxBands − 1 splits: the cascade's pointers fit on the stack.
  MFilter* filters[5 * MaxBands];
  MFilterState* states[5 * MaxBands];
  int count = 0;
  for (int s = 0; s + 1 < m_bandCount; ++s)
  {
    MMultiFilter<5>& set = *m_allPass[s];
    MMultiFilter<5>::State& memory = state.Slot(4 * band + 1, s);
    for (int k = 0; k < set.Count; ++k)
    {
      filters[count] = &set.Filters[k];
      states[count] = &memory.States[k];
      ++count;
    }
  }
  if (count == 0)
    Copy(in, out, n);
  else
    RunPointers(filters, states, count, in, out, n);
}

template void MCrossoverGeneralized::Process<float>(State&, int, float const*, float*, int);
template void MCrossoverGeneralized::ProcessBypassed<float>(State&, int, float const*, float*, int);
template void MCrossoverGeneralized::ProcessBypassed<double>(State&, int, double const*, double*, int);
template void MCrossoverGeneralized::ProcessNoAP<float>(State&, int, float const*, float*, int);
template void MCrossoverGeneralized::ProcessOptimized<float>(StateOptimized<float>&, int, float const*, float*, int);
template void MCrossoverGeneralized::Process<double>(State&, int, double const*, double*, int);
template void MCrossoverGeneralized::ProcessNoAP<double>(State&, int, double const*, double*, int);
template void MCrossoverGeneralized::ProcessOptimized<double>(StateOptimized<double>&, int, double const*, double*,
                                                              int);

// ---- Linear-phase bands -------------------------------------------------------------------------------------------

template<class T>
void MCrossoverFIRFFT<T>::Initialize(int bands, double const* splits, double sampleRate, int taps, bool scaleLength)
{
  m_bandCount = bands;
  if (bands < 2)
    return;
  taps = std::max(taps, 0);
  m_filters.SetCount(bands, true);
  m_fromSpectrum.SetCountZeroIfChanged(bands);
  for (int k = 0; k < bands; ++k)
    m_fromSpectrum[k] = k >= 1 && k < bands - 1;
  auto const rate = double(T(sampleRate));
  auto lowPass = [&](MFIRFFT<T>& filter, int k) {
    auto const split = double(T(splits[k]));
    filter.InitializeLowPass(split, rate, taps / 2, scaleLength ? split : 0.0, true);
  };
  for (int k = 0; k < bands - 1; ++k)
    lowPass(*m_filters[k], k);
  // The top band: the complement of the last split's low-pass (designed again rather than copied with its FFT).
  lowPass(*m_filters[bands - 1], bands - 2);
  m_filters[bands - 1]->Invert();
  // Downwards, so that filter k − 1 is still a plain low-pass when band k takes its complement.
  for (int k = bands - 2; k >= 1; --k)
  {
    MFIRFFT<T>& filter = *m_filters[k];
    filter.SetTapCount(taps);
    filter.InitializeFFT();
    filter.MultiplyFFTWithInverse(*m_filters[k - 1]);
  }
  // The outer bands are single filters centred on P/4: moved to the common centre P/2.
  int const shift = taps / 4;
  for (int k : {0, bands - 1})
  {
    MFIRFFT<T>& filter = *m_filters[k];
    filter.SetTapCount(taps);
    T* h = filter.GetTaps();
    for (int i = taps - 1; i >= shift; --i)
      h[i] = h[i - shift];
    for (int i = 0; i < shift && i < taps; ++i)
      h[i] = 0;
    filter.InitializeFFT();
  }
}

template<class T>
void MCrossoverFIRFFT<T>::Reserve(State& state, int maxBlock)
{
  int const count = m_filters.GetCount();
  state.Bands.SetCount(count, true);
  for (int b = 0; b < count; ++b)
  {
    m_filters[b]->Reserve(*state.Bands[b], maxBlock);
    MFIRFFT<T>::ResetState(*state.Bands[b]);
  }
}

template<class T>
int MCrossoverFIRFFT<T>::GetLatency() const noexcept
{
  if (m_filters.GetCount() < 1)
    return 0;
  MFIRFFT<T> const& filter = *m_filters[0];
  return (filter.GetTapCount() + filter.GetFFTSize()) / 2;
}

template<class T>
void MCrossoverFIRFFT<T>::InitializeByCrossover(int bands, MCrossoverGeneralized& crossover, int length)
{
  m_bandCount = bands;
  int const taps = length < 3 ? std::max(length, 0) : int(std::bit_ceil(unsigned(length)));
  if (bands <= 1)
  {
    m_filters.SetCount(0, true);
    return;
  }
  m_filters.SetCount(bands, true);
  m_fromSpectrum.SetCountZeroIfChanged(bands);
  std::memset(m_fromSpectrum.GetData(), 0, std::size_t(bands));
  for (int b = 0; b < bands; ++b)
  {
    MFIRFFT<T>& filter = *m_filters[b];
    filter.SetTapCount(std::max(taps, 2)); // fewer than two taps count as two, as InitializeFFT has it
    int const t = filter.GetTapCount();
    int const m = 2 * t - 2 >= 3 ? int(std::bit_ceil(unsigned(2 * t - 2))) : 2 * t - 2;
    int const l = std::min(m / 2, t);
    T* h = filter.GetTaps();
    MVectorDSP::Clear(h, t);
    h[0] = 1;
    MCrossoverGeneralized::State state;
    crossover.ProcessNoAP(state, b, h, h, l);
    if (l >= 2)
    {
      // The plain DFT, its magnitudes, the normalised inverse: the zero-phase response, then centred.
      m_fft.SetSize(l);
      m_fft.SetNormalise(true);
      m_fft.SetScale(1);
      m_fft.Forward(h);
      if (m >= 8)
        for (int k = 1; k < l / 2; ++k)
        {
          h[2 * k] = std::hypot(h[2 * k], h[2 * k + 1]);
          h[2 * k + 1] = 0;
        }
      m_fft.Inverse(h);
      std::rotate(h, h + l / 2, h + l);
    }
    filter.InitializeFFT();
  }
}

template<class T>
void MCrossoverFIRFFT<T>::PreparePartitions(int partition)
{
  int const count = m_filters.GetCount();
  if (count < 1 || m_filters[0]->GetFFTSize() < 2)
  {
    m_partition = 0;
    m_partitions = 0;
    return;
  }
  int const fftSize = m_filters[0]->GetFFTSize();
  int const half = fftSize / 2;
  int const q = std::min(int(std::bit_floor(unsigned(std::max(partition, 1)))), half);
  auto fromSpectrum = [&](int b) { return b < m_fromSpectrum.GetCount() && m_fromSpectrum[b] != 0; };
  int length = 1;
  for (int b = 0; b < count; ++b)
    length = std::max(length, fromSpectrum(b) ? fftSize : m_filters[b]->GetTapCount());
  int const k = (length + q - 1) / q;
  m_partitionFFT.SetSize(2 * q);
  m_partitionFFT.SetNormalise(false);
  m_partitionSpectra.SetCountZeroIfChanged(count * k * 2 * q);
  // A product's response (F'), one partition's block (2Q) and a work area for either transform.
  m_prepareWork.SetCountZeroIfChanged(fftSize + 2 * q + std::max(fftSize, 2 * q) + 2);
  T* response = m_prepareWork.GetData();
  T* block = response + fftSize;
  T* scratch = block + 2 * q;
  T const gain = T(1) / T(2 * q);
  for (int b = 0; b < count; ++b)
  {
    MFIRFFT<T> const& filter = *m_filters[b];
    T const* taps = filter.GetTaps();
    int length = filter.GetTapCount();
    if (fromSpectrum(b))
    {
      // A product of spectra: its response is the circular one of the overlap-add form's transform.
      MPerformancePrimitives::Copy(filter.GetSpectrum(), response, fftSize);
      filter.GetFFT().Inverse(response, scratch);
      taps = response;
      length = fftSize;
    }
    for (int p = 0; p < k; ++p)
    {
      int const filled = std::clamp(length - p * q, 0, q);
      MVectorDSP::Clear(block, 2 * q);
      MPerformancePrimitives::Copy(taps + p * q, block, filled);
      m_partitionFFT.Forward(block, scratch);
      T* target = m_partitionSpectra.GetData() + std::size_t(b * k + p) * std::size_t(2 * q);
      for (int i = 0; i < q; ++i)
      {
        target[i] = block[2 * i] * gain;
        target[q + i] = block[2 * i + 1] * gain;
      }
    }
  }
  m_partition = q;
  m_partitions = k;
  m_skip = half / q - 1;
  m_slots = k + m_skip;
}

template<class T>
void MCrossoverFIRFFT<T>::ReservePartitioned(PartitionedState& state) const
{
  int const q = std::max(m_partition, 1);
  int const bands = m_filters.GetCount();
  state.Input.SetCountZeroIfChanged(2 * q);
  state.Spectra.SetCountZeroIfChanged(m_slots * 2 * q);
  state.Output.SetCountZeroIfChanged(bands * q);
  state.Work.SetCountZeroIfChanged(6 * q + 2);
  state.Bands = bands;
  state.Partition = m_partition;
  ResetPartitioned(state);
  // One partition of silence here, so the first block on the audio thread finds the transform and the state's
  // memory warm; silence in gives silence out, and the reset puts the delay line back at its start.
  if (IsReady(state))
  {
    RunPartition(state);
    ResetPartitioned(state);
  }
}

template<class T>
void MCrossoverFIRFFT<T>::ResetPartitioned(PartitionedState& state) noexcept
{
  MVectorDSP::Clear(state.Input.GetData(), state.Input.GetCount());
  MVectorDSP::Clear(state.Spectra.GetData(), state.Spectra.GetCount());
  MVectorDSP::Clear(state.Output.GetData(), state.Output.GetCount());
  state.Fill = 0;
  state.Head = 0;
}

template<class T>
void MCrossoverFIRFFT<T>::ProcessPartitioned(PartitionedState& state, T const* in, T* const* out, int outputs,
                                             int n) const noexcept
{
  int const bands = std::clamp(outputs, 0, m_filters.GetCount());
  if (n < 1)
    return;
  if (!IsReady(state))
  {
    for (int b = 0; b < outputs; ++b)
      MVectorDSP::Clear(out[b], n);
    return;
  }
  int const q = m_partition;
  T* input = state.Input.GetData() + q;
  T const* output = state.Output.GetData();
  int done = 0;
  while (done < n)
  {
    int const fill = state.Fill;
    int const m = std::min(n - done, q - fill);
    // The input first: out[0] may be in when there is one band.
    MPerformancePrimitives::Copy(in + done, input + fill, m);
    for (int b = 0; b < bands; ++b)
      MPerformancePrimitives::Copy(output + b * q + fill, out[b] + done, m);
    done += m;
    state.Fill = fill + m;
    if (state.Fill == q)
    {
      RunPartition(state);
      state.Fill = 0;
    }
  }
}

template<class T>
void MCrossoverFIRFFT<T>::RunPartition(PartitionedState& state) const noexcept
{
  int const q = m_partition;
  int const k = m_partitions;
  int const slots = m_slots;
  T* data = state.Work.GetData();
  T* scratch = data + 2 * q;
  T* __restrict sum = scratch + 2 * q + 2;
  T* input = state.Input.GetData();
  MPerformancePrimitives::Copy(input, data, 2 * q);
  MPerformancePrimitives::Copy(input + q, input, q);
  // Both transforms run straight between `data` and FFTW's layout in `scratch` (Nyquist at 2Q): the plans Forward
  // and Inverse choose for these arrays, without their copies.
  m_partitionFFT.ForwardToSpectrum(data, scratch);
  T* spectra = state.Spectra.GetData();
  {
    T* __restrict slot = spectra + std::size_t(state.Head) * std::size_t(2 * q);
    for (int i = 0; i < q; ++i)
    {
      slot[i] = scratch[2 * i];
      slot[q + i] = scratch[2 * i + 1];
    }
    slot[q] = scratch[2 * q];
  }
  T const* partitions = m_partitionSpectra.GetData();
  // Partition p meets the input m_skip + p partitions old: the delay line stands in for a plain delay.
  int first = (state.Head - m_skip) % slots;
  if (first < 0)
    first += slots;
  auto const next = [slots](int at) { return at == 0 ? slots - 1 : at - 1; };
  std::size_t const stride = std::size_t(2 * q);
  for (int b = 0; b < m_filters.GetCount(); ++b)
  {
    T const* const filter = partitions + std::size_t(b * k) * stride;
    // DC and Nyquist are real.
    T dc = 0, nyquist = 0;
    for (int p = 0, at = first; p < k; ++p, at = next(at))
    {
      T const* x = spectra + std::size_t(at) * stride;
      T const* h = filter + std::size_t(p) * stride;
      dc += x[0] * h[0];
      nyquist += x[q] * h[q];
    }
    constexpr int Chunk = 16;
    if (q % Chunk == 0)
    {
      // Sixteen bins at a time over every partition, the sums held in registers.
      for (int i0 = 0; i0 < q; i0 += Chunk)
      {
        T re[Chunk] = {}, im[Chunk] = {};
        for (int p = 0, at = first; p < k; ++p, at = next(at))
        {
          T const* __restrict x = spectra + std::size_t(at) * stride + i0;
          T const* __restrict h = filter + std::size_t(p) * stride + i0;
          for (int j = 0; j < Chunk; ++j)
          {
            T const xr = x[j], xi = x[q + j], hr = h[j], hi = h[q + j];
            re[j] += xr * hr - xi * hi;
            im[j] += xr * hi + xi * hr;
          }
        }
        for (int j = 0; j < Chunk; ++j)
        {
          scratch[2 * (i0 + j)] = re[j];
          scratch[2 * (i0 + j) + 1] = im[j];
        }
      }
    }
    else
    {
      MVectorDSP::Clear(sum, 2 * q);
      for (int p = 0, at = first; p < k; ++p, at = next(at))
      {
        T const* __restrict x = spectra + std::size_t(at) * stride;
        T const* __restrict h = filter + std::size_t(p) * stride;
        for (int i = 1; i < q; ++i)
        {
          T const xr = x[i], xi = x[q + i], hr = h[i], hi = h[q + i];
          sum[i] += xr * hr - xi * hi;
          sum[q + i] += xr * hi + xi * hr;
        }
      }
      for (int i = 1; i < q; ++i)
      {
        scratch[2 * i] = sum[i];
        scratch[2 * i + 1] = sum[q + i];
      }
    }
    scratch[0] = dc;
    scratch[2 * q] = nyquist;
    m_partitionFFT.ScaleSpectrum(scratch);
    m_partitionFFT.InverseFromSpectrum(scratch, data);
    MPerformancePrimitives::Copy(data + q, state.Output.GetData() + b * q, q);
  }
  state.Head = state.Head + 1 == slots ? 0 : state.Head + 1;
}

template class MCrossoverFIRFFT<float>;
template class MCrossoverFIRFFT<double>;
