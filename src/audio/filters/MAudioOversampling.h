#pragma once

// MAudioOversampling: runs one channel's block at a multiple of the sample rate. Up-sampling stuffs zeros (with the
// factor as gain) and removes the images with a low-pass; down-sampling runs the same low-pass and keeps every
// factor-th sample. The low-pass is a linear-phase FIR applied by FFT convolution (the base class; latency
// (taps + FFT size)/2·2 / factor host samples) or a 20th-order Butterworth IIR cascade (no latency).
//
// Use: Initialize(rate, factor, linearPhase) and ClearState for every channel at set-up, Reserve(state, maxBlock)
// for the largest block; then per block and channel SetSource (or SetNullSource), the processing chain on
// GetSource/GetDestination's n × factor samples, GetDestination. At factor 1 the object is not used.
// Threads: set-up under the owner's processing lock; blocks on the audio thread, one State per channel. Blocks of
// at most the reserved length allocate nothing; the arrays and queues only grow.

#include "audio/filters/MFIR.h"
#include "audio/filters/MFilter.h"
#include "kernel/containers/MList.h"

class MAudioOversampling : public MFIRFFT<float>
{
public:
  static constexpr int SectionCount = 10;

  /// One channel's filter memories and oversampled arrays.
  struct State
  {
    MFIRFFT<float>::StateFFT UpFIR;
    MFIRFFT<float>::StateFFT DownFIR;
    MFilterState UpSections[SectionCount];
    MFilterState DownSections[SectionCount];
    MStaticList<float, 0> Source;      ///< the up-sampled input block (the chain reads it)
    MStaticList<float, 0> Destination; ///< the oversampled output block (the chain writes it)
    int Length = 0;                    ///< samples of the current block in Source and Destination
  };

  /// Factor 1, linear phase, no rate: nothing designed.
  MAudioOversampling();

  /// Stores the settings and designs the filters unless the rate (within 1e-10), factor and kind are unchanged;
  /// true when it designed. [set-up] Allocates.
  bool Initialize(double sampleRate, int factor, bool linearPhase);
  /// Designs the filters for the stored settings; nothing at a factor below 2. Linear phase: a Kaiser-windowed
  /// sinc low-pass at 0.49 × rate of about 1/187.5 s at the oversampled rate (a power of two of taps, plus one);
  /// IIR: ten LowPass sections at 0.4535 × rate with the 20th-order Butterworth Q values, prepared to run in
  /// fused pairs. [set-up] Allocates.
  void Initialize();

  /// Sizes a channel's arrays and FIR queues for blocks of up to maxBlock host samples. [set-up] Allocates.
  void Reserve(State& state, int maxBlock) const;
  /// Silences a channel's filter memories, keeping the storage. No allocation.
  void ClearState(State& state) const noexcept;

  /// Latency in host samples: 0 below factor 2 or for the IIR cascade, else ((T + F)/2·2)/factor.
  int GetLatency() const noexcept;
  /// Tail in host samples: 0 below factor 2, T/factor with linear phase, 1024 for the IIR cascade.
  int GetTailSize() const noexcept;

  /// Up-samples n host samples (`in` may be null: a silent channel whose filter memory is left alone) into the
  /// source array and clears the destination array (n × factor samples each). [audio thread]
  void SetSource(State& state, float const* in, int n) const;
  /// Only sizes and clears the destination array. [audio thread]
  void SetNullSource(State& state, int n) const;
  /// Filters the destination array and writes (or with add, adds) its every factor-th sample to out. [audio thread]
  void GetDestination(State& state, float* out, int n, bool add) const;

  static float* GetSource(State& state) noexcept { return state.Source.GetData(); }
  static float* GetDestination(State& state) noexcept { return state.Destination.GetData(); }

  int GetFactor() const noexcept { return m_factor; }
  double GetSampleRate() const noexcept { return m_sampleRate; }
  bool IsLinearPhase() const noexcept { return m_linearPhase; }
  MFilter const* GetSections() const noexcept { return m_sections; }

private:
  static void SizeTo(MStaticList<float, 0>& list, int length);
  void RunFilter(MFIRFFT<float>::StateFFT& fir, MFilterState* sections, float* samples, int m) const;

  // The IIR chain's derived data is refreshed by the kernels as they run (once after a design), so the chain is
  // reached through a mutable member even from the const block calls; one thread processes at a time.
  mutable MFilter m_sections[SectionCount];
  int m_sectionCount = SectionCount;
  double m_sampleRate = 0;
  int m_factor = 1;
  bool m_linearPhase = true;
};
