#pragma once
// MCrossoverSpectral: splits channels into bands by what each FFT bin holds rather than by frequency. Level mode
// sends each bin by its level in dB (band 0 the quietest, the last band the loudest); transient mode by how suddenly
// its level rises (band 0 the steady part, the last band the onsets). The split is soft (MCrossoverLevel) and keeps
// the phases, so every band is the same components with other gains. Latency N.
// Threads: Initialize and Reserve at set-up under the owner's processing lock; Process on the audio thread, band 0
// first in each block. Blocks up to the reserved length allocate nothing, from the first frame on.
#include "audio/crossovers/MCrossoverLevel.h"
#include "audio/spectral/MArrayOfBusses.h"
#include "audio/spectral/MAudioFFTProcessor.h"
#include "audio/spectral/MTransientDetector.h"
#include "kernel/containers/MList2.h"

class MCrossoverSpectral : public MAudioFFTProcessorMultiChannel
{
public:
  struct Settings
  {
    /// 0 level split, 1 transient split.
    int Mode = 1;
    int Channels = 1;
    /// Raised to at least Channels by Initialize, in the caller's settings too.
    int Stride = 2;
    int FFTSize = 2048;
    int BandCount = 0;
    double SampleRate = 0;
    double Overlap = 0.75;
    /// BandCount − 1 thresholds in dB, ascending.
    MStaticList<double, 8> Thresholds;
    /// dB of attenuation per dB of level beyond a transition.
    double Steepness = 0;
    /// dB per octave added to the levels before the split.
    double Tilt = 0;
    /// Bins of moving average over the levels (0 none).
    int SmoothingWidth = 0;
    /// Seconds.
    double TransientWindow = 0.05;
    double TransientRelease = 0.01;
  };

  /// The band spectra are written in the transform's own layout with the inverse's gain (no repacking pass);
  /// SpectraInTransformLayout may be cleared before Initialize for the packed path (the same bits).
  MCrossoverSpectral() noexcept
  {
    SpectraInTransformLayout = true;
    HookAppliesInverseGain = true;
  }

  /// Configures everything (the FFT geometry, the split, in transient mode one detector per channel and bin pair
  /// run at the frame rate); may be called again with new settings. [set-up] Allocates.
  void Initialize(Settings& settings);
  /// Sizes the band outputs and the scratch for blocks of up to maxBlock samples. [set-up] Allocates.
  void Reserve(int maxBlock);
  /// Band 0 splits count samples of the C channels in[c] and keeps every band; every call then copies the C
  /// channels of `band` into out[c]. A band asked before band 0 in a block gives the previous block's; a band
  /// outside the split, or samples beyond what band 0 produced, give silence. [audio thread] No allocation within
  /// the reserve.
  void Process(int band, float* const* in, float* const* out, int count);
  /// Clears the FFT state and every detector.
  void ResetCrossover();
  void ProcessFFT(float** inSpectra, float** outSpectra, int size) override;

  Settings const& GetSettings() const noexcept { return m_settings; }
  MCrossoverLevel const& GetLevelSplit() const noexcept { return m_level; }
  /// The settings of one bin's detector (window size, sensitivity, limit, decay); the running state of a channel's
  /// detectors is kept in rows of its own (GetTransientState).
  MTransientDetectorC const& GetDetector(int channel, int pair) const { return *m_detectors[channel][pair]; }

  /// A channel's transient detectors, one per bin, as rows: what each bin's smoothing window and held value would
  /// hold, pushed together once per frame. The window is N rows of Bins values (row k slot k of every bin's window).
  struct TransientState
  {
    int Bins = 0;
    int WindowSize = 0;
    /// The slot the next push writes, the same for every bin.
    int Index = 0;
    MStaticList<float, 0> Window;
    MStaticList<double, 0> Sums;
    MStaticList<double, 0> Held;
    /// The sums before the frame's push (a work row).
    MStaticList<double, 0> Before;
  };
  TransientState const& GetTransientState(int channel) const { return *m_transients[channel]; }

private:
  using MAudioFFTProcessorMultiChannel::Process;

  MCrossoverLevel m_level;
  Settings m_settings;
  MArrayOfBussesT<float, 8> m_bands;
  MList2<MTransientDetectorC, 2, 0> m_detectors;
  MList<TransientState> m_transients;
  /// One frame of channel c's detectors over its levels, in place: every bin's push, then the rises.
  void RunDetectors(int c, float* level, int bins) noexcept;
  /// A frame's magnitudes, levels and a work row (Size / 2 each), sized by Initialize: the shared scratch
  /// pools may be short of a block of this size while the owner holds one of its own.
  MStaticList<float, 0> m_frameScratch;
};
