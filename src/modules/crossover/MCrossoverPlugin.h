#pragma once

// The crossover module: splits its input bus into bands, one per output bus, so that the grid can route each band
// along a line of its own. Nine ways of splitting: filter banks (IIR, FIR from the IIR responses, linear-phase FIR
// and its hybrid), a level crossover driven by "Level value", panorama and mid/side crossovers, and two spectral
// crossovers. Every band has a gain and a stored mute flag.
//
// Threads: construction and feature set-up on the main thread. The block path on the audio thread, under the
// processing lock, allocating nothing. A change notification on the audio thread rebuilds in place when the design
// keeps its sizes; a change of kind or size (kind, FIR length, FFT size, transient window, bands, rate) is requested
// instead and served on the main thread under the busy and processing locks (ServePendingRebuild, which the host
// interface's timer reaches through the deferred latency report); meanwhile the old crossover runs on.

#include "audio/crossovers/MCrossoverGeneralized.h"
#include "audio/crossovers/MCrossoverLevel.h"
#include "audio/crossovers/MCrossoverPanorama.h"
#include "audio/crossovers/MCrossoverSpectral.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterTextByValue.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueScales.h"

#include <atomic>

class MCrossoverPlugin : public MAudioPlugin
{
public:
  /// The kinds of split, stored by name. 9 to 12 are processed as 8.
  struct MCrossoverType
  {
    enum Enum : int
    {
      Analog = 0,
      AnalogLP = 1,
      LinearPhase = 2,
      Hybrid = 3,
      Level = 4,
      Panorama = 5,
      MidSide = 6,
      Spectrum = 7,
      TonalTransient = 8,
      Reserved1 = 9,
      Reserved2 = 10,
      Reserved3 = 11,
      Reserved4 = 12,
    };
    static constexpr int Count = 13;
    static char const* const Names[13];
  };

  /// The most lines a grid has (its band parameters follow the parent's line count, brought into 1..MaxLines).
  static constexpr int MaxLines = 64;
  /// The line count without a parent grid: the product's.
  static constexpr int DefaultLines = 6;
  /// The FIR length of the linear-phase kinds at 48 kHz.
  static constexpr int FIRLengthAt48k = 2048;
  /// The partition of the FIR kinds' convolution (at most half their FFT size): blocks of this size or a multiple
  /// each do the same work.
  static constexpr int FIRPartition = 256;

  /// One input bus, two output buses until the grid assigns others; ID "MCrossover", group "Filter".
  /// [main thread; allocates]
  explicit MCrossoverPlugin(MPluginCreateParams const& params);
  ~MCrossoverPlugin() override;

  /// Rebuilds the crossover when a design input changed: at once off the audio thread (InitCrossoverAndUpdateLatency);
  /// on the audio thread in place when the sizes are kept, else as a request for the main thread.
  void AnyChangeNotify() override;
  /// The parameters, then the mute flags ("Mute" + line index, written for muted lines only).
  void Store(MXmlStore& store) override;
  /// The B output buses from the input bus; buses beyond B are cleared. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  int GetLatency() override { return m_latency; }
  /// For "Analog" 4096, or longer where the band filters ring longer (high rates, low limits, steep slopes); twice
  /// the latency for the FIR and spectral kinds, 0 for level, panorama and mid/side.
  int GetTailSamples() override;
  /// The core's features, the line count from the parent, the mute flags, then the parameters in host order.
  /// [main thread; allocates]
  void InitializePluginFeatures() override;
  /// Per-channel states, the level ramp and the input copy sized to the block limit, B := min(output buses, L).
  /// [set-up; allocates]
  void SetupBasicPlugin() override;
  /// Serves a pending rebuild first, so the latency the caller reports next is the new crossover's. [main thread]
  bool UpdateLatencyCompensation() override;

  /// Under the processing lock (waiting): builds the crossover of "Crossover" (at most 8) and, when the latency
  /// differs from the reported one, notifies the latency change once and clears the FIR states. [main thread or
  /// set-up; allocates]
  void InitCrossoverAndUpdateLatency();
  /// Builds the crossover of `type` for B bands at the current rate, reserving its states. [main thread or set-up]
  void InitCrossover(MCrossoverType::Enum type);
  /// Carries out a rebuild the audio thread requested, under the busy and processing locks; false when there was
  /// none. Throws MException "Could not acquire lock." (the request then stays). [main thread]
  bool ServePendingRebuild();
  bool IsRebuildPending() const noexcept { return m_rebuildRequested.load(std::memory_order_acquire); }

  /// B: the bands produced (−1 before the first set-up).
  int GetActiveBandCount() const noexcept { return m_bands; }
  /// L: the lines the band parameters serve.
  int GetLineCount() const noexcept { return m_lines; }
  /// The kind processing, tail and band-limit texts follow (0 to 8).
  int GetCurrentKind() const noexcept { return m_kind; }
  /// Builds carried out so far (in place or whole).
  int GetBuildCount() const noexcept { return m_builds; }
  /// This instance's place in the spectral modules' stagger: the spectral kinds' frames start (64·k) mod hop
  /// samples into their hop, so instances do not transform in the same block (test hook: set it, then set up).
  int StaggerIndex = 0;
  /// The FIR length passed to the filter bank by the last FIR build (0 before one).
  int GetFIRLength() const noexcept { return m_built.firLength; }

  MParameterEnumT<MCrossoverType> Crossover;
  MParameterEnumT<MCrossoverGeneralizedType> Slope;
  MParameterVolumeSqrT<MValueVolumeSqr> LevelValue;
  MParameterDoubleT<MValuePercents, double> LevelSlope;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> TransientRelease;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> TransientResolution;
  MParameterDoubleT<MValuePercents, double> Smoothing;
  MParameterDoubleT<MValuePercents, double> SpectralResolution;
  MParameterGainT<MValueGainCO> Tone;
  /// L − 1 limits in log10 Hz; their texts follow the current kind's proxy.
  MList<MParameterTextByValueT<MValueFrequencyLog>> BandLimits;
  /// The band limits' texts for the level kinds, mid/side and tonal/transient, and panorama.
  MValueVolumeSqr LevelProxy;
  MValuePercents PercentsProxy;
  MValuePanorama PanoramaProxy;
  /// L gains in dB.
  MList<MParameterGainT<MValueGainCO>> BandGains;
  /// One per line, from stored settings only.
  MStaticList<char, 6> Mutes;

  MCrossoverGeneralized IIRCrossover;
  MList<MCrossoverGeneralized::StateOptimized<float>> IIRStates;
  MCrossoverFIRFFT<float> FIRCrossover;
  /// Per channel: the FIR kinds run partitioned, so blocks of FIRPartition samples (or a multiple) cost the same.
  MList<MCrossoverFIRFFT<float>::PartitionedState> FIRStates;
  MCrossoverLevel LevelCrossover;
  MCrossoverPanorama PanoramaCrossover;
  MCrossoverSpectral SpectralCrossover;

private:
  /// What a build depends on. Sizes decide whether a build may run in place; the rest only changes coefficients.
  struct Design
  {
    int kind = 0;
    int bands = 0;
    double rate = 0;
    int channels = 0;
    int stride = 0;
    int firLength = 0;
    int fftSize = 0;
    double resolution = 0;
    double transientResolution = 0;
    int slope = 0;
    double levelSlope = 0;
    double smoothing = 0;
    double tone = 0;
    double transientRelease = 0;
    double limits[MaxLines] = {};
  };
  static bool SameSizes(Design const& a, Design const& b) noexcept;
  static bool Same(Design const& a, Design const& b) noexcept;
  /// The design of `type` from the processing values. [any thread; no allocation]
  Design MakeDesign(int type) const noexcept;
  /// Builds `d`; with `reserve` the states are sized for it too (allocates). [in place: no allocation]
  void Build(Design const& d, bool reserve);
  /// The band limits' texts for the current kind, under each limit's lock.
  void UpdateBandLimitProxies();
  int Stride() const noexcept;
  int Channels() const noexcept;
  /// The largest block set-up sized for.
  int BlockLimit() const noexcept;
  /// Samples offset .. offset + count of a block of `total`, the input read from `at` on. [audio thread]
  void ProcessPart(float** in, int at, float** out, int offset, int count, int total);
  /// The "Panorama" kind's usual block (a stereo pair, one part, every bus a band, no output on an input, no band
  /// muted or gained) with only its own checks; false, with nothing done, for any other block.
  bool ProcessPanoramaPair(float** in, float** out, int samples);
  void ApplyBandGain(float** out, int band, int offset, int count);
  void ClearBand(float** out, int band, int offset, int count);

  int m_latency = 0;
  int m_analogTail = 4096;
  int m_reportedLatency = -1;
  int m_kind = 0;
  int m_bands = -1;
  int m_lines = DefaultLines;
  int m_builds = 0;
  int m_proxyKind = -1;
  bool m_hasBuilt = false;
  Design m_built;
  std::atomic<bool> m_rebuildRequested{false};
  /// The level kind's ramp of one block part, in dB, sized at set-up to the block limit.
  MStaticList<float, 0> m_ramp;
  /// The input of one block part when an output buffer lies on an input, sized at set-up.
  MStaticList<float, 0> m_inputCopy;
  int m_blockLimit = 0;
  /// Where the level ramp of the current block starts and ends.
  double m_rampFrom = 0;
  double m_rampTo = 0;
  bool m_ramping = false;
};

/// The basic build: the same module, marked basic by its creator.
class MCrossoverPluginBasic final : public MCrossoverPlugin
{
public:
  using MCrossoverPlugin::MCrossoverPlugin;
  ~MCrossoverPluginBasic() override;
};

/// A new MCrossoverPlugin (basic build); the caller owns it.
MAudioPlugin& MCrossoverPluginBasicInterface(MPluginCreateParams& params);
