/*
 * Splits a signal into frequency bands with filter cascades. Initialize designs a high-pass,
 * low-pass and all-pass set per split; CollectChain lists the sections one band needs and RunChain
 * runs them over the block. Filter memory lives in the caller's State, which SetBandCount must
 * size before a slot is taken. Process handles each band independently, while ProcessOptimized
 * carries a shared buffer from band to band and so needs them in rising order with an unchanged
 * input. MCrossoverFIRFFT turns the impulse responses of the same bands into linear-phase taps.
 */
#include "audio/MCrossoverGeneralized.h"

#include "audio/kernels/MKernels.h"
#include "kernel/MDebugCheck.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

// The position is the type's value. From index 3 on, Initialize reads
// MHigherOrderFilterDefinitions[index − 3], so "24dB/oct" uses entry 0 and "120dB/oct" entry 4; a
// reordering has to change both.
char const* const MCrossoverGeneralizedType::Names[8] = {
    "6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct", "48dB/oct", "72dB/oct", "96dB/oct", "120dB/oct",
};

MCrossoverGeneralizedType::Enum MCrossoverGeneralizedType::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MCrossoverGeneralizedType>(text, Fallback);
}

namespace
{
  // A band's chain holds at most the all-passes of G − 2 splits, two passes of one high-pass set and two passes of
  // the low-pass sets of G − 1 splits, five sections each.
  constexpr int MaxSections = 5 * (3 * MCrossoverGeneralized::MaxBands + 2);

  bool FirstOrder(MCrossoverGeneralizedType::Enum type) noexcept
  {
    return type == MCrossoverGeneralizedType::FirstOrderA || type == MCrossoverGeneralizedType::FirstOrderB;
  }

  // Fills one cascade whose sections share type and frequency and differ only in Q; a null q gives
  // every section 0.5. A set has room for five sections, so count must not exceed 5.
  void Design(MMultiFilter<5>& set, MFilterType::Enum type, int count, double const* q, double frequency,
              double sampleRate)
  {
    for (int j = 0; j < count; ++j)
      set.Filters[j].Initialize(type, 0, frequency, sampleRate, q ? q[j] : 0.5);
    set.Count = count;
  }

  template<class T>
  void Copy(T const* in, T* out, int n) noexcept
  {
    // The test of n comes before the cast because a negative n would become a huge size_t.
    if (in != out && n > 0)
      std::memmove(out, in, sizeof(T) * std::size_t(n));
  }

  void RunSet(MMultiFilter<5>& set, MMultiFilter<5>::State& slot, double const* in, double* out, int n)
  {
    MFilterMultiProcessSamplesDoublePtr(set.Filters, slot.States, set.Count, in, out, n, 1);
  }
} // namespace

// ---- Type names and states ----------------------------------------------------------------------------------------

void MCrossoverGeneralized::State::SetBandCount(int bands)
{
  // An unchanged band count returns at once, so the filter memory carries over from block to
  // block. A changed count starts the filters afresh, since the slot layout depends on it.
  if (bands == BandCount)
    return;
  BandCount = bands;
  // Four rows per band with one column per split: row 4j holds high-pass memory, 4j + 1 all-pass,
  // 4j + 2 the first low-pass pass and 4j + 3 the second.
  int const slots = 4 * bands * bands;
  Slots.SetCountZeroIfChanged(0);
  // Beyond six bands (4 · 6 · 6 = 144) the request is rounded up to a power of two: 7 bands need
  // 196 slots and ask for 256.
  if (slots > 144)
    Slots.AllocateUp(int(std::bit_ceil(unsigned(slots))));
  Slots.SetCountZeroIfChanged(slots);
}

template<class T>
void MCrossoverGeneralized::StateOptimized<T>::Reserve(int maxBlock)
{
  int const n = std::max(maxBlock, 0);
  // Sizes from 3 up are rounded to a power of two, so 1000 gives 1024; 0, 1 and 2 stay as they
  // are, as bit_ceil would turn 0 into 1. The buffer only grows.
  int const capacity = n < 3 ? n : int(std::bit_ceil(unsigned(n)));
  if (Buffer.GetCount() < capacity)
    Buffer.SetCountZeroIfChanged(capacity);
}

template struct MCrossoverGeneralized::StateOptimized<double>;

// ---- Design -------------------------------------------------------------------------------------------------------

void MCrossoverGeneralized::Initialize(int bands, double const* frequencies, double sampleRate,
                                       MCrossoverGeneralizedType::Enum type)
{
  // After the clamp, `frequencies` is read at indices 0 to bands − 2, so it may be null only for a
  // single band. Split k lies between bands k and k + 1.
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
  for (int k = 0; k < bands - 1; ++k)
  {
    double const f = frequencies[k];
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
      // These slopes run each set twice in a row, so a set carries half the slope at 12 dB/oct per
      // section: 48 dB/oct takes entry 1, whose two sections make four when doubled. The steepest
      // type takes entry 4, which just fills the five filters of a set.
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

struct MCrossoverGeneralized::Chain
{
  // The chain only points into the crossover's sets and the state's slots, so neither may be
  // resized between collecting and running it.
  MFilter* Filters[MaxSections];
  MFilterState* States[MaxSections];
  int Count = 0;

  void Add(MMultiFilter<5>& set, MMultiFilter<5>::State& slot) noexcept
  {
    for (int j = 0; j < set.Count && Count < MaxSections; ++j)
    {
      Filters[Count] = &set.Filters[j];
      States[Count] = &slot.States[j];
      ++Count;
    }
  }
};

// The chain of band J from the all-pass of split `firstAllPass` on (types 2 to 7), with the band's own slots.
void MCrossoverGeneralized::CollectChain(Chain& chain, State& state, int band, bool allPasses, int firstAllPass)
{
  int const g = m_bandCount;
  int const j = band;
  if (FirstOrder(m_type))
  {
    // First-order bands pass through the high-pass of every split below them, then the low-pass of
    // their own. With four bands, band 2 runs high-pass 0, high-pass 1 and low-pass 2; the top
    // band has no low-pass.
    for (int s = 0; s < j; ++s)
      chain.Add(*m_highPass[s], state.Slot(4 * j, s));
    if (j < g - 1)
      chain.Add(*m_lowPass[j], state.Slot(4 * j + 2, 0));
    return;
  }
  // The second pass reuses the coefficients but takes its own slot, because two passes sharing one
  // memory would corrupt each other.
  bool const twice = m_type != MCrossoverGeneralizedType::Slope12;
  // Band j is high-passed at split j − 1 only. The all-passes stand in for the lower splits,
  // giving it the phase shift that the lower bands pick up there. With four bands at 24 dB/oct,
  // band 2 runs all-pass 0, high-pass 1 twice and low-pass 2 twice.
  if (allPasses)
    for (int s = firstAllPass; s <= j - 2; ++s)
      chain.Add(*m_allPass[s], state.Slot(4 * j + 1, s));
  if (j >= 1)
  {
    chain.Add(*m_highPass[j - 1], state.Slot(4 * j, 0));
    if (twice)
      chain.Add(*m_highPass[j - 1], state.Slot(4 * j, 1));
  }
  // The low-passes of all splits from j upwards are applied, not just the nearest one, so that the
  // lower bands also take on the phase of the higher splits.
  for (int s = j; s <= g - 2; ++s)
  {
    chain.Add(*m_lowPass[s], state.Slot(4 * j + 2, s));
    if (twice)
      chain.Add(*m_lowPass[s], state.Slot(4 * j + 3, s));
  }
}

template<class T>
void MCrossoverGeneralized::RunChain(Chain const& chain, int band, T const* in, T* out, int n)
{
  static_assert(std::is_same_v<T, double>);
  // The chain is empty when there is a single band, which is then passed through unchanged.
  if (chain.Count == 0)
    Copy(in, out, n);
  else
    MFilterMultiProcessSamplesDouble_PointersPtr(chain.Filters, chain.States, chain.Count, in, out, n, 1);
  // A second-order low-pass and high-pass with Q 0.5 are half a cycle apart, so bands 0 and 1
  // would cancel at their split frequency if one were not inverted.
  if (m_type == MCrossoverGeneralizedType::Slope12 && (band & 1))
    MArray_NegI_DoublePtr(out, n);
}

template<class T>
void MCrossoverGeneralized::Process(State& state, int band, T const* in, T* out, int n)
{
  // Sizing comes before the early return, so even an empty block leaves the state matching the
  // current band count.
  state.SetBandCount(m_bandCount);
  if (n < 1 || m_bandCount < 1)
    return;
  if (band < 0 || band >= m_bandCount)
  {
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MCrossoverGeneralized::Process: no such band");
#endif
    // An unknown band yields silence, so the caller never reads stale output.
    MVectorDSP::Clear(out, n);
    return;
  }
  Chain chain;
  CollectChain(chain, state, band, true, 0);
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
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MCrossoverGeneralized::ProcessNoAP: no such band");
#endif
    MVectorDSP::Clear(out, n);
    return;
  }
  // Leaving out the all-passes changes the phase of a band but not its magnitude, which is all the
  // linear-phase design keeps.
  Chain chain;
  CollectChain(chain, state, band, false, 0);
  RunChain(chain, band, in, out, n);
}

template<class T>
void MCrossoverGeneralized::ProcessOptimized(StateOptimized<T>& state, int band, T const* in, T* out, int n)
{
  state.SetBandCount(m_bandCount);
  int const g = m_bandCount;
  int const j = band;
#if VH_DEBUG_CHECKS
  if (j < 0 || j >= g)
    MDebugCheckFailed("MCrossoverGeneralized::ProcessOptimized: no such band");
  else if (j > 0 && (state.LastBand != j - 1 || state.LastInput != in))
    MDebugCheckFailed("MCrossoverGeneralized::ProcessOptimized: bands out of order or a changed input");
  else if (n > 0 && in == out && g > 1)
    MDebugCheckFailed("MCrossoverGeneralized::ProcessOptimized: the output is the input");
  state.LastBand = j;
  state.LastInput = in;
#endif
  if (n < 1 || g < 1 || j < 0 || j >= g)
    return;
  // Bands that work directly on the input need no buffer: band 0 of the first-order types, bands 0
  // and 1 of the others, whose all-passes start at band 2.
  bool const needsBuffer = FirstOrder(m_type) ? j >= 1 : j >= 2;
  if (needsBuffer && state.Buffer.GetCount() < n)
    state.Reserve(n); // allocates only beyond the reserve
  // The pointer is fetched after Reserve, which may replace the storage. From here r carries the
  // partly filtered signal on to the next band, so all bands of a block need the same n.
  T* r = state.Buffer.GetData();
  if (FirstOrder(m_type))
  {
    // Each high-pass runs once per block on what the previous band left in r. Four bands thus cost
    // 3 high-pass runs, where separate Process calls need 0 + 1 + 2 + 3 = 6.
    if (j >= 1)
      RunSet(*m_highPass[j - 1], state.Slot(4 * (j - 1), 0), j == 1 ? in : r, r, n);
    T const* source = j >= 1 ? r : in;
    if (j < g - 1)
      RunSet(*m_lowPass[j], state.Slot(4 * j + 2, 0), source, out, n);
    else
      Copy(source, out, n);
    return;
  }
  // Band 2 starts the all-pass cascade from the input, which must therefore still be intact; row 9
  // is 4 · 2 + 1. Later bands add one all-pass each, so band 4 finds splits 0 and 1 in r and
  // applies split 2.
  if (j == 2)
    RunSet(*m_allPass[0], state.Slot(9, 0), in, r, n);
  else if (j > 2)
    RunSet(*m_allPass[j - 2], state.Slot(4 * j + 1, j - 2), r, r, n);
  Chain chain;
  // The all-passes are left out of the chain because r already contains them; collecting them here
  // would apply them twice.
  CollectChain(chain, state, j, false, 0);
  RunChain(chain, j, j >= 2 ? r : in, out, n);
}

template void MCrossoverGeneralized::Process<double>(State&, int, double const*, double*, int);
template void MCrossoverGeneralized::ProcessNoAP<double>(State&, int, double const*, double*, int);
template void MCrossoverGeneralized::ProcessOptimized<double>(StateOptimized<double>&, int, double const*, double*,
                                                              int);

// ---- Linear-phase bands -------------------------------------------------------------------------------------------

void MCrossoverFIRFFT<double>::InitializeByCrossover(int bands, MCrossoverGeneralized& crossover, int length)
{
  m_bandCount = bands;
  int const taps = length < 3 ? std::max(length, 0) : int(std::bit_ceil(unsigned(length)));
  if (bands <= 1)
  {
    m_filters.SetCount(0, true);
    return;
  }
  m_filters.SetCount(bands, true);
  for (int b = 0; b < bands; ++b)
  {
    MFIRFFT<double>& filter = *m_filters[b];
    filter.SetTapCount(std::max(taps, 2)); // fewer than two taps count as two, as InitializeFFT has it
    int const t = filter.GetTapCount();
    // For a power-of-two tap count from 4 up, l equals t: 1024 taps give 2046, rounded to m = 2048
    // and l = 1024. With t = 2, l is 1 and the transform below is skipped.
    int const m = 2 * t - 2 >= 3 ? int(std::bit_ceil(unsigned(2 * t - 2))) : 2 * t - 2;
    int const l = std::min(m / 2, t);
    double* h = filter.GetTaps();
    MVectorDSP::Clear(h, t);
    h[0] = 1;
    // A new state for each band keeps the tail of the previous impulse out of this response. The
    // unit impulse is then filtered in place, which leaves the band's impulse response in h.
    MCrossoverGeneralized::State state;
    crossover.ProcessNoAP(state, b, h, h, l);
    if (l >= 2)
    {
      // The plain DFT, its magnitudes, the normalised inverse: the zero-phase response, then centred.
      m_fft.SetSize(l);
      m_fft.SetNormalise(true);
      m_fft.SetScale(1);
      m_fft.Forward(h);
      // Each complex bin k is stored as the pair h[2k], h[2k + 1]; replacing it by its magnitude
      // removes the phase. The loop starts at 1 because the first two elements hold the two purely
      // real bins.
      if (m >= 8)
        for (int k = 1; k < l / 2; ++k)
        {
          h[2 * k] = std::hypot(h[2 * k], h[2 * k + 1]);
          h[2 * k + 1] = 0;
        }
      m_fft.Inverse(h);
      // The zero-phase response peaks at index 0 and wraps around the end. Rotating by half puts
      // the peak at l / 2, so 1024 taps delay the signal by 512 samples.
      std::rotate(h, h + l / 2, h + l);
    }
    filter.InitializeFFT();
  }
}
