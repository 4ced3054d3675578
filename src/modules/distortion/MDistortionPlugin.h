#pragma once

// The distortion module: an input gate, an amp simulator (drive, colour and input filters, a feedback wave shaper
// with a slow analog drift, one of fifteen amp styles), a chain of destroyers (signed square root, square, cubic
// clip, sine, sample-rate reducer, sample-and-hold, bit crusher), a four-knob equalizer, output gain and dry/wet.
// Its multiband twin runs one distortion module per band on the multiband base (modules/multiband/MAudioPluginMB.h).
//
// Threads: construction and feature set-up on the main thread; set-up (SetupBasicPlugin, voice creation) sizes
// every per-channel list and delay line, so the block and voice paths on the audio thread allocate nothing.
// AnyChangeNotify designs filters and the gate curve in place on whichever thread asks (set-up or the next block).

#include "audio/delays/MDelay.h"
#include "audio/dynamics/MDynamics.h"
#include "audio/envelopes/MInterpolation.h"
#include "audio/filters/MFilter.h"
#include "modules/multiband/MAudioPluginMB.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueShareKinds.h"

#include <cmath>
#include <vector>

class MDistortionPlugin : public MAudioPlugin
{
public:
  /// Bias −1..1 (origin at the knob's centre), shown as a whole signed percent with the sound it gives:
  /// "30% (tube)", "-60% (extreme)", "0% (transistor)". A text reads its leading number as percent, so every shown
  /// text reads back as the value it shows.
  class MValueDistortionBias : public MValueDouble
  {
  public:
    MValueDistortionBias();
    MStringT<60> GetText_() const override;
    bool SetText_(MStringT<60> const& text) override;
    MStringT<60> GetRatioText(double ratio) const override;
    double ParseRatioText(MStringT<60> const& text) const override;
    /// The text of a bias value.
    static MStringT<60> Text(double value);
  };

  /// The feedback wave shaper: eight cubic segments in the input (x ≤ −1, six thirds of (−1, 1), x ≥ 1) and an
  /// output scale. Inside ±1 the segments are the Hermite cubics through the knots −1, −2/3 … 1 of sin(θx)/θ, made
  /// lopsided by the bias and uneven by the imperfection; beyond they are the straight continuations.
  struct DistortionShaper
  {
    MInterpolation::Cubic Segments[8] = {};
    double Scale = 1.0;

    /// Builds the curve; drift1 and drift2 are the two drift sines of the channel. [any thread; no allocation]
    void Initialize(double harshness, double bias, double imperfection, double drift1, double drift2) noexcept;
    /// The segment of an input: 0 unless u > −1 (NaN too), 7 from 1, else trunc(3u + 4).
    static int SegmentOf(double u) noexcept
    {
      if (!(u > -1.0))
        return 0;
      if (u >= 1.0)
        return 7;
      return int(3.0 * u + 4.0);
    }
    double Get(double u) const noexcept { return Segments[SegmentOf(u)].Get(u) * Scale; }
  };

  /// Linear interpolation between samples taken once every 1/Step samples.
  struct MSampleRateReducer
  {
    float Previous = 0.0f;
    float Current = 0.0f;
    float Phase = 0.0f;
    float Step = 0.0f;
    /// Only silence seen since set-up: the clock waits for the signal (Advance).
    bool AtRest = true;

    /// One sample. A reducer at rest answers silence with silence and keeps its phase, so its time grid starts with
    /// the first audible sample wherever a host's leading silence puts it (a plug-in asleep on silence skips
    /// silent blocks, and blocks of another length would shift the grid); the output is silence either way.
    float Advance(float x) noexcept
    {
      if (AtRest)
      {
        if (!(std::fabs(x) > 1e-8f))
          return 0.0f;
        AtRest = false;
      }
      return Process(x);
    }

    float Process(float x) noexcept
    {
      if (!(Phase < 1.0f))
      {
        Previous = Current;
        Current = x;
        Phase -= 1.0f;
      }
      float const out = Previous + (Current - Previous) * Phase;
      Phase += Step;
      return out;
    }
  };

  /// A feedback delay line read and written one sample at a time at its position.
  class MFeedbackDelay : public MDelay<float>
  {
  public:
    /// The sample written one line length ago (0 before the line has a length).
    float Read() const noexcept { return m_count > 0 ? GetBuffer()[m_position] : 0.0f; }
    /// Replaces that sample and moves on, wrapping at the line's length.
    void Write(float value) noexcept
    {
      if (m_count <= 0)
        return;
      GetBuffer()[m_position] = value;
      if (++m_position >= m_count)
        m_position = 0;
    }
  };

  /// The running state of one voice (the module's own, or a host voice); every list holds one entry per channel.
  class MVoice : public MVoiceData
  {
  public:
    MDynamics::EnvelopeDetector::State GateState;
    std::vector<MFilterState> InputLowPassStates;
    std::vector<MFilterState> ColorHighPassStates;
    /// In-loop filter history per channel in MFilterState's order: y1, x1, y2, x2.
    std::vector<MFilterState> FeedbackFilterStates;
    std::vector<double> FeedbackValues;
    std::vector<MFeedbackDelay> FeedbackDelays;
    std::vector<MFilterState> ToneStates[6];
    std::vector<MFilterState> StyleStates[6];
    std::vector<DistortionShaper> Shapers;
    double DriftPhase1 = 0.0;
    double DriftPhase2 = 0.0;
    int BlockCounter = 0;
    int HoldCountdown = 0;
    std::vector<float> HeldValues;
    std::vector<MSampleRateReducer> Reducers;

    /// Sizes the lists to the plug-in's channel count, sizes the 10 ms delay lines for its sample rate, clears
    /// every state, takes the first drift step and builds the shapers. [set-up or voice creation; allocates]
    void Setup(MDistortionPlugin& plugin);
    /// Rebuilds every channel's shaper from the plug-in's Harshness, Bias and Imperfection and the drift phases
    /// (channel c at phase + c). [audio thread; no allocation]
    void BuildShapers(MDistortionPlugin const& plugin) noexcept;

  private:
    /// Every per-channel list at `channels` entries, cleared; the delay lines at `delayLength` samples.
    void SizeLists(std::size_t channels, int delayLength);
  };

  /// One input, one output; ID "MDistortion", group "Distortion". [main thread; allocates]
  explicit MDistortionPlugin(MPluginCreateParams const& params);
  ~MDistortionPlugin() override;

  /// Gate settings, the input, colour, feedback and tone filters, and the style filters when the style changed (or
  /// after a set-up). [set-up or audio thread; no allocation once the gate curve exists]
  void AnyChangeNotify() override;
  /// The chain over the module's own voice. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  /// 6144 samples up to 48 kHz (128 ms there; above, the same time), so the filters' ringing fits; with the amp
  /// simulator's feedback loop running, also the time its small-signal gain takes to bring the loudest loop value
  /// far below audibility (twice as far with the signed square root after it, which lifts small values); -1 (endless)
  /// where the loop barely decays or sustains itself. [any thread; no allocation]
  int GetTailSamples() override;
  /// The loop's small-signal gain per pass: the steepest slope of the shaper near zero over the drift's extremes
  /// times k1 + k2, from the processing values. [any thread; no allocation]
  double FeedbackLoopGain() const noexcept;
  /// The core's features, then the 28 parameters in host order. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// Own voice set-up, style rebuild requested, gate detector coefficients, dry scratch reserved. [set-up]
  void SetupBasicPlugin() override;
  /// Builds an empty voice record in `memory` when given; the record's size either way.
  int AllocateVoice(MVoiceData* memory) override;
  /// Sets the voice up (allocates its lists and delay lines). True.
  bool CreateVoice(MVoiceInfo const& info, MVoiceData* data) override;
  /// The change notification, then the per-block voiced update of Drive, Output gain and Dry/Wet where they have a
  /// modulation processor. [audio thread]
  void ProcessVoicesBefore(int samples) override;
  /// The chain over the voice's state with its voiced gains and dry/wet; 0. A null record plays the module's own
  /// voice. [audio thread; no allocation]
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;

  /// The whole chain: `in` (left unchanged, the dry signal) into `out`, C channels of n samples.
  void ProcessDistortion(MVoiceInfo const* info, MVoice& voice, float** in, float** out, int n);

  /// The channels processed: the base channel count within the bus stride.
  int ProcessedChannels() const noexcept;

  // ---- Amp styles ----------------------------------------------------------------------------------------------
  static constexpr int StyleCount = 15;
  /// One style filter: type, log10 of its frequency in Hz, gain in dB, Q.
  struct StyleBand
  {
    MFilterType::Enum Type;
    double Log10Frequency;
    double Gain;
    double Q;
  };
  /// A style: how many of its bands run, its output gain in dB, the bands.
  struct StyleRow
  {
    int BandCount;
    double Gain;
    StyleBand Bands[6];
  };
  static char const* const DistortionCharacterNames[StyleCount];
  static StyleRow const DistortionCharacters[StyleCount];

  // ---- Parameters, in host order ---------------------------------------------------------------------------------
  using MPercentRough = MParameterDoubleT<MValuePercentsRough, double>;
  using MGain = MParameterGainT<MValueGainCO>;
  using MReducerParameter =
      MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMaxOffT<MValueScaleLogT<MValueFrequencyLinear>>, double>>;

  MMixParameter Depth;
  MGain OutputGain;
  MParameterGainT<MValueMinOffT<MValueGain>> GateThreshold;
  MParameterGroup AmpSimulator;
  MParameterStringList Style;
  MGain Drive;
  MPercentRough DistortionDryWet;
  MPercentRough Color;
  MPercentRough Feedback;
  MPercentRough Character;
  MParameterDoubleT<MValueDistortionBias, double> Bias;
  MPercentRough Harshness;
  MPercentRough Imperfection;
  MParameterGroup Destroyer;
  MPercentRough Devastator;
  MPercentRough Fatalizer;
  MPercentRough Annihilator;
  MPercentRough Demolisher;
  MReducerParameter Reducer;
  MPercentRough SampleHold;
  MPercentRough SampleHoldCharacter;
  MPercentRough Crusher;
  MParameterDoubleT<MValueDouble2, double> CrusherBits;
  MParameterGroup Equalizer;
  MGain Bass;
  MGain Middle;
  MGain Presence;
  MGain Treble;

  // ---- Settings made by AnyChangeNotify and set-up ---------------------------------------------------------------
  bool GateEnabled = false;
  MDynamics::DynamicsProcessor<MDynamics::DynamicsEnvelopeBase> GateProcessor;
  MFilter InputLowPass;
  MFilter ColorHighPass;
  MFilter FeedbackHighPass;
  MFilter ToneFilters[6];
  int StyleBandCount = 0;
  int CurrentStyle = -1;
  MFilter StyleFilters[6];
  float StyleGain = 1.0f;
  /// The module's own voice (the block path).
  MVoice OwnVoice;
};

/// The basic build: the same module, marked basic by its creator.
class MDistortionPluginBasic final : public MDistortionPlugin
{
public:
  using MDistortionPlugin::MDistortionPlugin;
  ~MDistortionPluginBasic() override;
};

/// A new MDistortionPlugin (basic build); the caller owns it.
MAudioPlugin& MDistortionPluginBasicInterface(MPluginCreateParams& params);

/// The multiband distortion module: six band plug-ins of the basic distortion module, one of them active at first
/// (no split), each distorting its own band. Everything else (crossover, band parameters, processing, storage) is the
/// multiband base's.
class MDistortionMBPlugin final : public MAudioPluginMB
{
public:
  /// ID "MDistortionMB", group "Distortion", further names 1 and 2 "MMultiBandDistortion"; six distortion bands,
  /// one active; modulator count 4, 64 multi-parameters when not a band or sub-plug-in; two input buses (main,
  /// side-chain), one output. [main thread; allocates]
  explicit MDistortionMBPlugin(MPluginCreateParams const& params);
  ~MDistortionMBPlugin() override;

  static constexpr int BandPluginCount = 6;
  static constexpr int ModulatorCount = 4;
  static constexpr int FullMultiParameterCount = 64;
  /// A feature bit the module sets; it changes neither structure nor processing.
  static constexpr std::uint16_t DistortionFeatureBit = 0x1000;

  MDistortionPluginBasic& GetDistortionBand(int i) noexcept
  {
    return static_cast<MDistortionPluginBasic&>(GetBandPlugin(i));
  }
};

/// A new MDistortionMBPlugin (no basic build: it keeps its own modulators and multi-parameters); the caller owns it.
MAudioPlugin& MDistortionMBPluginInterface(MPluginCreateParams& params);
