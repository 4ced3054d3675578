#pragma once

// The spectral morph and transformer modules, both on the spectral module base (modules/spectral/MAudioPluginSpectral.h).

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MSpectralRegionMove.h"
#include "audio/pitch/MPitchShifter.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "gui/editors/MGraph.h"
#include "modules/MModuleAnalyzer.h"
#include "modules/MModuleCreation.h"
#include "modules/spectral/MAudioPluginSpectral.h"
#include "parameters/MParameterGain.h"
#include "plugin/modulation/MParameterExtEnvelope.h"
#include "values/MValueFrequencyShift.h"
#include "values/MValueShareKinds.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/// The spectral morph ("MMorph"): in every frame the magnitude spectrum of signal A (main input), with A's phases,
/// is shaped (gate, tone tilt, spectral compression, flattening, harmonics, attack/release), multiplied bin by bin by
/// a smoothed and optionally whitened magnitude spectrum of B (side-chain), shaped again, brought back to the input
/// level and mixed with dry A and dry B. "Ratio" moves the result from A towards B through the two drawn curves,
/// which set how widely A is flattened and B smoothed; near the ends the output crossfades to the dry inputs.
///
/// Threads: construction and InitializePluginFeatures on the main thread; SetupBasicPlugin under the set-up locks
/// (sizes the per-channel states, the curve evaluators and the frame scratch); the frame function on the audio
/// thread under the processing lock, no allocation.
class MS_MorphPlugin : public MAudioPlugin, public MAudioPluginSpectralBaseMethods
{
public:
  /// Smoothing of magnitudes over time: per channel one value per bin.
  class MAttackReleaseProcessor
  {
  public:
    /// `channels` arrays of `count` zeros. [set-up; allocates]
    void Clear(int channels, int count);
    /// The coefficients from times in seconds (already scaled by the follow factor) at `fps` frames a second.
    void Prepare(float attack, float release, double fps) noexcept;
    /// s = x + (s − x)·k, k the attack coefficient where the magnitude rises, else the release one; both the state
    /// and the magnitude take s. [audio thread]
    void Process(int channel, float* magnitudes, int count) noexcept;

    std::vector<MStaticList<float, 0>> States;
    float AttackCoefficient = 0.0f;
    float ReleaseCoefficient = 0.0f;
    bool Enabled = false;
  };

  /// Whitening of B over time: the power of every bin smoothed with a one-second time constant.
  class MWhiteningProcessor
  {
  public:
    void Clear(int channels, int count);
    /// x + (x / max(√S, threshold·n) − x)·amount with S the bin's smoothed power. [audio thread]
    void Process(int channel, float* magnitudes, int count, double fps) noexcept;

    std::vector<MStaticList<double, 0>> States;
    bool Enabled = false;
    double Amount = 0.0;
    double ThresholdFactor = 0.0;
  };

  /// The tone slope's per-bin gains, kept while the slope, the rate and the size stay: the slope's exponentials are
  /// computed again only when one of them moves.
  class MToneGains
  {
  public:
    /// Room for `count` gains, none valid. [set-up; allocates]
    void Clear(int count);
    /// magnitudes[j] times bin j's gain: the same bits as MArray_SlopeFFT on the magnitudes. [audio thread]
    void Apply(float* magnitudes, int count, double slope, double rate) noexcept;

    MStaticList<float, 0> Gains;
    double Slope = 0.0;
    double Rate = 0.0;
    int Count = 0;
  };

  /// Input gain and a downward expander on the frame's peak, built per frame.
  class MGainGateProcessor
  {
  public:
    MGainGateProcessor(double gainDb, double gateDb, int bins) noexcept;
    void Process(float* magnitudes, int count) const noexcept;

    float Gain = 1.0f;
    double Threshold = 0.0;
    bool Active = false;
  };

  /// Spectral compression (x < 0) or expansion (x > 0) through two quartic pieces on the square root of the
  /// magnitude relative to the frame's peak, built per frame.
  class MCompressProcessor
  {
  public:
    MCompressProcessor(MS_MorphPlugin& plugin, MParameterDoubleT<MValuePercents, double>& compression,
                       double follow) noexcept;
    /// The transfer curve on 0..1: the lower piece below the split point, the upper one from it.
    double Transfer(double s) const noexcept { return s < Split ? Lower.Get(s) : Upper.Get(s); }
    void Process(float* magnitudes, int count) const noexcept;

    MInterpolation::FourthOrder Lower{}, Upper{};
    double Split = 0.5;
    bool Enabled = false;
    int FrameSize = 0;
  };

  explicit MS_MorphPlugin(MPluginCreateParams const& params);
  ~MS_MorphPlugin() override;

  /// The core's state and parameters, then the curves as "Graph0" and "Graph1".
  void Store(MXmlStore& store) override;
  void SetupGUI() override;
  /// The frame function: N floats per spectrum; bus 0 then bus 1 in the input table, C output spectra filled.
  /// [audio thread; no allocation]
  void ProcessBasicPlugin(float** inputSpectra, float** outputSpectra, int n) override;
  void InitializePluginFeatures() override;
  /// States for the channel count and the frame size, zeroed; evaluators and the frame scratch reserved.
  /// [set-up; allocates]
  void SetupBasicPlugin() override;

  /// The envelope sets' names.
  static char const* const GNames[2];

  MParameterGroup GlobalsGroup;
  MParameterGroup RatioContainer;
  MParameterDoubleT<MValueRatioAB, double> Ratio;
  MParameterGroup SettingsContainer;
  MParameterDoubleT<MValuePercents, double> DryA;
  MParameterDoubleT<MValuePercents, double> DryB;
  MParameterDoubleT<MValuePercents, double> Wet;
  MParameterDoubleT<MValuePitch, double> FormantShift;
  MParameterGainT<MValueGainCO> GainOut;
  MParameterBool SwapAB;
  MParameterBool LREncoding;
  MParameterBool MainInputOnly;
  MParameterBool FollowRatio;
  MParameterGroup GroupA;
  MParameterDoubleT<MValuePercents, double> CompressionA;
  MParameterGainT<MValueGainCO> ToneA;
  MParameterDoubleT<MValuePercents, double> FlatteningA;
  MParameterGainT<MValueGainCO> FlatteningThresholdA;
  MParameterDoubleT<MValuePercents, double> HarmonicsA;
  MParameterGainT<MValueGainCO> HarmonicsThresholdA;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> AttackA;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> ReleaseA;
  MParameterGainT<MValueGainCO> GainInA;
  MParameterGainT<MValueGainCO> GateA;
  MParameterBool SoloA;
  MParameterGroup GroupB;
  MParameterDoubleT<MValuePercents, double> CompressionB;
  MParameterGainT<MValueGainCO> ToneB;
  MParameterDoubleT<MValuePercents, double> WhiteningB;
  MParameterGainT<MValueGainCO> WhiteningThresholdB;
  MParameterDoubleT<MValuePercents, double> HarmonicsB;
  MParameterGainT<MValueGainCO> HarmonicsThresholdB;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> AttackB;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> ReleaseB;
  MParameterGainT<MValueGainCO> GainInB;
  MParameterGainT<MValueGainCO> GateB;
  MParameterBool SoloB;
  MParameterGroup GroupOut;
  MParameterDoubleT<MValuePercents, double> CompressionOut;
  MParameterDoubleT<MValuePercents, double> FlatteningOut;
  MParameterGainT<MValueGainCO> FlatteningThresholdOut;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> AttackOut;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> ReleaseOut;
  MParameterGainT<MValueGainCO> AutoLevelLimit;
  MParameterDoubleT<MValuePercents, double> DryRange;

  /// Curve A ("Graph0") sets how widely A is flattened, curve B ("Graph1") how widely B is smoothed.
  MEnvelope Curves[2];
  MEnvelopeComputer Computers[2];
  MParameterExtEnvelope CurvePoints[2];
  MWhiteningProcessor Whitening;
  MAttackReleaseProcessor AttackReleaseA, AttackReleaseB, AttackReleaseOut;
  MToneGains ToneGainsA, ToneGainsB;

private:
  void OnCurveItems(MOnItemParams<int>& params);
  int m_frameSize = 0;
  int m_channels = 0;
};

/// The basic build: the morph on the spectral base, marked basic by its creator.
class MMorphPluginBasic final : public MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>
{
public:
  using MAudioPluginSpectralT::MAudioPluginSpectralT;
  ~MMorphPluginBasic() override;
};

/// A new MMorphPluginBasic, marked basic ("Morph"); the caller owns it.
MAudioPlugin& MMorphPluginBasicInterface(MPluginCreateParams& params);

/// A new MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25> ("MorphEx"); the caller owns it.
MAudioPlugin& MMorphPluginInterface(MPluginCreateParams& params);

/// The peak-based spectral transformer ("MTransformer", group "Pitch Shift"): every spectral peak of the (optionally
/// smeared) input frame moves in frequency (pitch and frequency shift, the drawn transformation curve, random
/// variation) and level (the level curve, the spectral-envelope warp, formant keeping and shift), its region copied
/// with phase locking to the peak, the result added to the dry part; spectral feedback and keep/kill below the
/// detected pitch. Runs on the spectral module base (mode 1), whose ProcessSpectral calls the frame function below.
///
/// Threads: construction and InitializePluginFeatures on the main thread; SetupBasicPlugin under the set-up locks
/// (allocates every per-frame state, the smearing history for a "Length" of 1 s within HistoryByteLimit); the frame
/// function on the audio thread, no allocation; the keep/kill handlers on the thread that sets the processing value,
/// their change notices queued for the main thread when that is a real-time thread.
class MS_TransformerPlugin : public MAudioPlugin, public MAudioPluginSpectralBaseMethods
{
public:
  explicit MS_TransformerPlugin(MPluginCreateParams const& params);
  ~MS_TransformerPlugin() override;

  /// The core's state and parameters, the three curves, the spectral-envelope switch, the selected tab and the
  /// analyzer's settings (a load without them keeps the analyzer's).
  void Store(MXmlStore& store) override;
  /// The analyzer while the editor shows or it is enabled when hidden: the spectral base feeds it the input and the
  /// output of every block. [audio thread]
  MSpectralAnalyzerAdvancedT<float, 1024>* GetFedAnalyzer() override;
  /// The analyzer fed directly with a block's input and output, under the same condition. Nothing calls it.
  void ProcessRawOutputSamples(float** inputs, float** outputs, int count) override;
  void SetupGUI() override;
  /// The frame function: N floats per spectrum, the first C input spectra read, C output spectra filled.
  /// [audio thread; no allocation]
  void ProcessBasicPlugin(float** inputSpectra, float** outputSpectra, int n) override;
  void InitializePluginFeatures() override;
  /// Per-channel transformers and voices for the frame the spectral base set, feedback, work and history cleared,
  /// write index and generator at 0. [set-up; allocates]
  void SetupBasicPlugin() override;

  /// Keep the two pitch options exclusive (processing-change handlers).
  void OnKeepBelowPitch(MOnNotifyParams& params);
  void OnKillBelowPitch(MOnNotifyParams& params);

  /// The generator's next uniform number in 0..1 (48-bit congruential, bits 16..47; 0xFFFFFFFF reads as 0).
  double NextUniform() noexcept;

  /// While the frame will not smear (and so writes its input into the history), each channel's input spectrum goes
  /// straight into that channel's slot of the history at the write index, sparing the frame's copy; null otherwise,
  /// or with ForwardIntoHistory off. [audio thread]
  float* GetForwardDestination(int bus, int channel, int size) noexcept override;
  /// The history's length h for the current "Length" (frames past those used since set-up cleared first), with the
  /// write index taken within it: the frame's and GetForwardDestination's, the same until a parameter changes.
  int PrepareHistory() noexcept;
  /// The slot of history frame `index` for `channel`: HistoryStride floats, on a 64-byte line.
  float* HistorySlot(int index, int channel) noexcept;
  /// Whether GetForwardDestination gives the history slots (the same bits either way).
  bool ForwardIntoHistory = true;

  /// The factor on the frame function's output spectra, not on the feedback it keeps (1 unless the processor runs
  /// the frame with the inverse's gain left to it).
  float OutputGain = 1.0f;

  /// The smearing history of one instance holds at most this many bytes; beyond it the history length is limited.
  static constexpr std::size_t HistoryByteLimit = std::size_t(256) << 20;

  MParameterDoubleT<MValuePercents, double> DryWet;
  MParameterGainT<MValueGainCO> Gain;
  MParameterGroup Globals;
  MParameterDoubleT<MValuePercents, double> Transform;
  MParameterDoubleT<MValuePercents, double> TransformLevel;
  MParameterDoubleT<MValuePercents, double> Variate;
  MParameterDoubleT<MValuePercents, double> Smearing;
  MParameterDoubleT<MValuePercents, double> Feedback;
  MParameterDoubleT<MValuePitch, double> PitchShift;
  MParameterDoubleT<MValueFrequencyShiftT<1000>, double> FrequencyShift;
  MParameterDoubleT<MValuePercents, double> KeepFormants;
  MParameterDoubleT<MValuePitch, double> FormantShift;
  MParameterDoubleT<MValuePercentsCO, double> SpectralEnvelope;
  MParameterBool KeepBelowPitch;
  MParameterBool KillBelowPitch;
  MParameterBool KeepAbove20k;
  MParameterGroup SmearingSettings;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> Length;
  MParameterDoubleT<MValuePercents, double> Blur;
  MParameterBool KeepPhase;

  /// The editor's axes: frequency 20..20000 Hz, level in dB, percent −100..100 in steps of 20.
  MAxisRendererFrequencyLn FrequencyAxis{20.0, 20000.0};
  MAxisRendererVolumedBValues LevelAxis{-100.0, 0.0, 10.0, MStringT<60>("dB")};
  MAxisRendererVolumedBValues PercentAxis{-100.0, 100.0, 20.0, MStringT<60>("%")};
  int SelectedTab = 0;

  /// x and y log10 Hz (identity by default), level 0..1 (identity), spectral envelope y −1..1 (flat zero).
  MEnvelope TransformCurve;
  MEnvelope LevelCurve;
  MEnvelope SpectralEnvelopeCurve;
  MEnvelopeComputer TransformComputer;
  MEnvelopeComputer LevelComputer;
  MEnvelopeComputer SpectralEnvelopeComputer;
  MParameterExtEnvelope TransformPoints;
  MParameterExtEnvelope LevelPoints;
  MParameterExtEnvelope SpectralEnvelopePoints;

  /// No parameter sets it; stored.
  char SpectralEnvelopeEnabled = 0;

  /// Per channel.
  std::vector<std::unique_ptr<MFrequencyTransformer>> Transformers;
  std::vector<MFrequencyTransformer::Voice> Voices;
  /// C arrays of N floats each, channel after channel.
  MStaticList<float, 0> FeedbackSpectra;
  MStaticList<float, 0> WorkSpectra;
  /// A frame's kept peaks (their indices) and five values each (frequency, transform power, warp factor, target,
  /// unrounded move), for the largest peak count a channel's transformer holds; sized at set-up.
  int PeakCapacity = 0;
  MStaticList<int, 0> PeakOrder;
  MStaticList<double, 0> PeakValues;
  /// A kept peak's region move, decided before any move writes the voice's phases: its bin's target frequency and
  /// bin (in phi0 until the phase is formed from them).
  using RegionMove = MSpectralRegionMove;
  /// One per kept peak; sized at set-up with PeakOrder.
  MStaticList<RegionMove, 0> RegionMoves;
  /// HistoryCapacity frames of C slots of HistoryStride floats (N values read, N + 2 written by a transform), the
  /// first on a 64-byte line from the start of History: the smeared input frames, before feedback.
  MStaticList<float, 0> History;
  int HistoryCapacity = 0;
  int HistoryStride = 0;
  static constexpr int HistoryLineFloats = 16;
  /// Frames of the history in use (h) and the highest count used since set-up.
  int HistoryLength = 0;
  int HistoryUsed = 0;
  /// Floats from the start of History that frames may have written since it was last cleared; the rest is 0.
  std::size_t HistoryWritten = 0;
  int WriteIndex = 0;
  std::uint64_t RandomState = 0;
  /// Input (state 0) against output (state 1): source 2 with the input capability alone, effectively 3. Made by
  /// the module's set-up or a load of its settings (Analyzer.Make() for any other use).
  MModuleAnalyzer Analyzer;
  std::atomic<int> OptionGuard{0};

private:
  /// Sizes a computer for its curve's points (the editing thread, before the audio thread rebuilds it).
  void OnCurveItems(MOnItemParams<int>& params);
  /// The change notice of the option switched off, on the main thread.
  void OnOptionNotice(MOnNotifyParams& params);
  /// Switches `other` off when it is on, under the guard.
  void MakeExclusive(MParameterBool& other);
  void RebuildComputers() noexcept;
  int m_frameSize = 0;
  /// Floats of one history frame (the channels set up for times HistoryStride).
  std::size_t m_historyFrame = 0;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> m_optionNotice;
};

/// The transformer on the spectral base, as both builds run it.
class MTransformerPluginCore : public MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>
{
public:
  explicit MTransformerPluginCore(MPluginCreateParams const& params) : MAudioPluginSpectralT(params)
  {
    // The frame's output moves only by the transforms' rounding (far below a 24-bit output's step), and the new
    // phases are the engine's own: the faster plans are free to take. The transform's own layout spares the
    // repacking passes (the same bits).
    FFTProcessor.TunedPlans = true;
    FFTProcessor.SpectraInTransformLayout = true;
    // The final polar pass puts the inverse's gain on as its last product (the same bits as the processor's pass).
    FFTProcessor.HookAppliesInverseGain = true;
  }

  void ProcessProcessorFrame(float** inputSpectra, float** outputSpectra, int n) override
  {
    OutputGain = FFTProcessor.HookOutputGain();
    ProcessSpectral(inputSpectra, outputSpectra, n);
    OutputGain = 1.0f;
  }
};

/// The full build.
class MTransformerPlugin final : public MTransformerPluginCore
{
public:
  using MTransformerPluginCore::MTransformerPluginCore;
  ~MTransformerPlugin() override;
};

/// The basic build: the same, marked basic by its creator.
class MTransformerPluginBasic final : public MTransformerPluginCore
{
public:
  using MTransformerPluginCore::MTransformerPluginCore;
  ~MTransformerPluginBasic() override;
};

/// A new MTransformerPluginBasic, marked basic ("Transform"); the caller owns it.
MAudioPlugin& MTransformerPluginBasicInterface(MPluginCreateParams& params);

/// A new MTransformerPlugin ("TransfEx", a side-chain bus the frame function never reads); the caller owns it.
MAudioPlugin& MTransformerPluginInterface(MPluginCreateParams& params);
