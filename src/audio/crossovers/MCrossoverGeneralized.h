#pragma once
// MCrossoverGeneralized: the zero-latency IIR crossover that splits a signal into G bands at G − 1 ascending split
// frequencies. Types 0 and 1 are first-order splits whose bands add up to the input exactly; type 2 is the 12 dB per
// octave Linkwitz-Riley split (odd bands negated); types 3 to 7 run squared Butterworth sets (24 to 120 dB per
// octave), every band also passing the all-passes of the splits below its own, so the bands add up to an all-pass.
// One crossover serves any number of channels; each channel keeps a State (per band its own filter memory).
//
// MCrossoverFIRFFT<double>: linear-phase band filters (FIR by FFT) with the magnitudes of an IIR crossover's bands.
//
// Threads: Initialize and InitializeByCrossover at set-up, never during processing of the same crossover; the
// states' SetBandCount and Reserve at set-up too, so that processing allocates nothing. One state per channel and
// thread.
#include "audio/filters/MFIR.h"

#include <type_traits>
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MDebugCheck.h"

struct MCrossoverGeneralizedType
{
  enum Enum : int
  {
    FirstOrderA = 0,
    FirstOrderB = 1,
    Slope12 = 2,
    Slope24 = 3,
    Slope48 = 4,
    Slope72 = 5,
    Slope96 = 6,
    Slope120 = 7
  };
  static constexpr int Count = 8;
  /// What ParseString gives for an empty or unknown text.
  static constexpr Enum Fallback = Slope24;
  static char const* const Names[8];
  /// The value named by `text` (whole text, letters A to Z in any case), else Fallback. [any thread]
  static Enum ParseString(MStringT<60> const& text);
};

class MCrossoverGeneralized
{
public:
  /// The slots grow with 4·G² (160 bytes each): 64 bands take 2.6 MB per channel, and beyond that the slot count
  /// would soon overflow. The reverb structure language uses up to 32.
  static constexpr int MaxBands = 64;
  /// Sections of a band's chain held in the call's own arrays; longer chains (more than 6 bands) take MTemp scratch.
  static constexpr int InlineChainSections = 64;

  /// Filter memory of one channel: four rows of G slots per band (high-pass passes, all-passes, first and second
  /// low-pass passes), so no two band chains share memory.
  struct State
  {
    /// Lays the slots out for G bands and zeroes them; nothing when G is unchanged. Up to 6 bands (144 slots) live
    /// in the object. Never shrinks the storage, so the audio path frees nothing. [processing calls it first;
    /// allocates only beyond what Reserve made room for]
    void SetBandCount(int bands);
    /// Room for the slots of G bands (exactly the inline part up to 6 bands, else a heap block of the next power of
    /// two, kept while the count in use fits) and MTemp scratch for the longest chain of G bands, so processing
    /// allocates nothing. Keeps the current layout and memory. [set-up; allocates]
    void Reserve(int bands);
    MMultiFilter<5>::State& Slot(int row, int index) noexcept { return Slots[row * BandCount + index]; }

    /// States move as raw bytes in lists of channels; the slots then point back at their own inline part.
    static constexpr bool Relocatable = true;
    void RepairAfterMove() noexcept { Slots.RepairAfterMove(); }

    MStaticList<MMultiFilter<5>::State, 144> Slots;
    int BandCount = 0;
  };

  /// A State and the block's band signals: band 0 computes every band into Buffer (G rows of the block's length,
  /// the first-order types one running row), the later bands copy theirs out.
  template<class T>
  struct StateOptimized : State
  {
    /// State::Reserve(bands) and room for G rows (first-order types: one) of blocks of up to maxBlock samples
    /// (exact below 3, else the next power of two). [set-up; allocates]
    void Reserve(int bands, int maxBlock);
    MStaticList<T, 0> Buffer;
    /// The length of the rows band 0 wrote in this block (0 before the first).
    int RowLength = 0;
#if VH_DEBUG_CHECKS
    int LastBand = -1;
    void const* LastInput = nullptr;
#endif
  };

  /// Designs the sets of `bands` − 1 splits at `frequencies` (ascending, Hz; not sorted here): per split a
  /// high-pass, a low-pass and an all-pass set as the type says. Bands are limited to 1 .. MaxBands, the type to
  /// 0 .. 7 and each split to (0, 0.499·sampleRate]: at and above half the rate the designs divide by zero or turn
  /// unstable. [set-up]
  void Initialize(int bands, double const* frequencies, double sampleRate, MCrossoverGeneralizedType::Enum type);

  /// Band `band` of n samples (in and out may be the same array); bands in any order, each once per block from the
  /// same input. A band outside 0 .. G − 1 writes n zeros (a debug check). [audio thread] No allocation once the
  /// state is reserved for the band count.
  template<class T>
  void Process(State& state, int band, T const* in, T* out, int n);
  /// As Process without the all-pass compensation (types 2 to 7); for types 0 and 1, which have none, Process.
  template<class T>
  void ProcessNoAP(State& state, int band, T const* in, T* out, int n);
  /// The same bands as Process, computed as a tree: types 2 to 7 split the input's shared low-pass and all-pass
  /// stages in halves, so a block runs on the order of G·log2 G sets instead of G² (types 0 and 1 run each high-pass
  /// once). Band 0 computes every band of the block, the others copy theirs. The caller computes bands 0, 1, …,
  /// G − 1 in this order from one unchanged input and block length, out never being in; anything else is a caller
  /// error (checked in debug builds). [audio thread] No allocation within the state's reserve.
  template<class T>
  void ProcessOptimized(StateOptimized<T>& state, int band, T const* in, T* out, int n);

  /// A channel that is not split, run through the all-pass sections of every split in one cascade (split 0 first),
  /// so that it meets the phase shifts of the split channels: each split's all-pass sections paired with their
  /// running memory in the all-pass group of band `slot` of the state (a slot outside the bands takes the last
  /// band's group; the state is the bypassed channel's own). Types 0 and 1 have no all-passes: out := in.
  /// [audio thread] No allocation once the state is reserved for the band count.
  template<class T>
  void ProcessBypassed(State& state, int slot, T const* in, T* out, int n);

  int GetBandCount() const noexcept
  {
    return m_bandCount;
  }
  MCrossoverGeneralizedType::Enum GetType() const noexcept
  {
    return m_type;
  }
  MMultiFilter<5> const& GetHighPass(int split) const
  {
    return *m_highPass[split];
  }
  MMultiFilter<5> const& GetLowPass(int split) const
  {
    return *m_lowPass[split];
  }
  MMultiFilter<5> const& GetAllPass(int split) const
  {
    return *m_allPass[split];
  }

  /// Bytes of MTemp scratch a chain of `bands` bands takes beyond the inline arrays (0 up to 6 bands).
  static int ChainScratchBytes(int bands) noexcept;

private:
  class Chain;
  template<class Visit>
  void VisitChain(State& state, int band, bool allPasses, Visit&& visit);
  void CollectChain(Chain& chain, State& state, int band, bool allPasses);
  template<class T>
  void RunChain(Chain const& chain, int band, T const* in, T* out, int n);
  template<class T>
  void SplitTree(State& state, T* rows, int lo, int hi, int n);

  int m_bandCount = 0;
  MList<MMultiFilter<5>> m_highPass;
  MList<MMultiFilter<5>> m_lowPass;
  MList<MMultiFilter<5>> m_allPass;
  MCrossoverGeneralizedType::Enum m_type = MCrossoverGeneralizedType::Fallback;
};

template<class T>
class MCrossoverFIRFFT;

/// Linear-phase crossover bands: one FIR filter per band, run by FFT (MFIRFFT<T>); every band filter has the same
/// tap count P' and FFT size F', so all bands delay by (P' + F')/2.
template<class T>
class MCrossoverFIRFFT
{
public:
  /// The running data of one channel: one stream state per band.
  struct State
  {
    MList<typename MFIRFFT<T>::StateFFT> Bands;
  };

  /// Windowed-sinc bands: low-passes of P/2 | 1 taps at the ascending splits (sample rate and splits rounded to
  /// the sample type; with scaleLength the filled length limited by a transition width equal to the split), the
  /// top band the complement of the last split, band k in between the low-pass of split k times the complement of
  /// split k − 1; bands 0 and N − 1 moved P/4 taps on so that every band has P taps centred on P/2. With two bands
  /// the bands add up to the input delayed by (P + F')/2. Fewer than two bands leave the filters as they are.
  /// [set-up] Allocates.
  void Initialize(int bands, double const* splits, double sampleRate, int taps, bool scaleLength);
  /// Builds `bands` band filters of T taps (T = length below 3, else the next power of two): each is the band's
  /// impulse response without all-pass compensation over L = M/2 samples (M the filter's FFT length), made
  /// zero-phase (magnitudes only) and centred, so it delays by L/2 with the IIR band's magnitude. One band or none
  /// leaves no filters. [set-up] Allocates.
  void InitializeByCrossover(int bands, MCrossoverGeneralized& crossover, int length);
  /// Sizes a channel's state to the band count, each band reset and reserved for blocks of up to maxBlock.
  /// [set-up] Allocates.
  void Reserve(State& state, int maxBlock);
  /// (P' + F')/2 of band 0; 0 without filters.
  int GetLatency() const noexcept;
  int GetBandCount() const noexcept { return m_bandCount; }
  int GetFilterCount() const noexcept { return m_filters.GetCount(); }
  MFIRFFT<T>& GetFilter(int band) { return *m_filters[band]; }

  // ---- Partitioned form: the same bands at an even cost per block ----------------------------------------------
  // The band filters cut into partitions of Q samples, run by uniformly partitioned overlap-save convolution: per
  // Q input samples of a channel one forward transform of 2Q points into a delay line of spectra, and per band one
  // multiply-accumulate over the partitions and one inverse transform. The output is delayed by F'/2 like the
  // overlap-add form's (Q intrinsic, the rest by reading the spectra F'/2/Q − 1 partitions late), so the latency
  // is the same; the bits are not (float sums in another order, within a few 1e-7 of the peak).

  /// The running data of one channel for all bands.
  struct PartitionedState
  {
    MStaticList<T, 0> Input;   ///< the last two partitions of input (2Q), the newer one being filled
    MStaticList<T, 0> Spectra; ///< the delay line: S slots of 2Q values, laid out as the partitions' spectra
    MStaticList<T, 0> Output;  ///< per band the Q samples of the last finished partition
    MStaticList<T, 0> Work;    ///< the transforms' samples (2Q), the spectrum in FFTW's layout (2Q + 2), the sum (2Q)
    int Fill = 0;              ///< samples of the newer partition filled
    int Head = 0;              ///< the slot the next partition's spectrum goes into
    int Bands = 0;             ///< the band count the state is laid out for
    int Partition = 0;         ///< Q the state is laid out for
  };
  /// Cuts every band filter into partitions of Q = min(partition, F'/2) samples (a power of two, at least 1) and
  /// stores their spectra. Same sizes again rebuild in place without allocating. [set-up, or the audio thread for
  /// a design of unchanged sizes] Allocates when a size changes.
  void PreparePartitions(int partition);
  /// Lays a channel's state out for the prepared bands and silences it (after one partition run on silence, to warm
  /// it). [set-up] Allocates.
  void ReservePartitioned(PartitionedState& state) const;
  /// Silences a state (delay line, input and output zeroed). No allocation.
  static void ResetPartitioned(PartitionedState& state) noexcept;
  /// Whether a state is laid out for the prepared partitions.
  bool IsReady(PartitionedState const& state) const noexcept
  {
    return m_partition > 0 && state.Partition == m_partition && state.Bands == m_filters.GetCount() &&
           state.Spectra.GetCount() == m_slots * 2 * m_partition;
  }
  /// n samples of one channel: out[b] gets band b for b below `outputs` (at most the band count; every band is
  /// still computed). An out[b] may be in only when there is one output. [audio thread] No allocation; a state that
  /// is not ready writes zeros.
  void ProcessPartitioned(PartitionedState& state, T const* in, T* const* out, int outputs, int n) const noexcept;
  int GetPartitionSize() const noexcept { return m_partition; }
  int GetPartitionCount() const noexcept { return m_partitions; }

private:
  /// One partition's worth of work: the newer input's spectrum into the delay line, then every band's sum.
  void RunPartition(PartitionedState& state) const noexcept;

  int m_bandCount = 0;
  MList<MFIRFFT<T>> m_filters;
  MFFT<T> m_fft;
  /// Band filters whose spectrum is not that of their taps (the middle bands' products).
  MStaticList<unsigned char, 0> m_fromSpectrum;
  MFFT<T> m_partitionFFT;
  /// Per band K partitions of 2Q values: the real parts of bins 0 to Q − 1, then the imaginary parts with Nyquist
  /// in place of bin 0's; scaled by 1/(2Q) so the inverse needs no gain.
  MStaticList<T, 0> m_partitionSpectra;
  MStaticList<T, 0> m_prepareWork;
  int m_partition = 0;  ///< Q (0: not prepared)
  int m_partitions = 0; ///< K
  int m_skip = 0;       ///< partitions of delay read from the delay line: F'/2/Q − 1
  int m_slots = 0;      ///< the delay line's length: K + m_skip
};

extern template class MCrossoverFIRFFT<float>;
extern template class MCrossoverFIRFFT<double>;
