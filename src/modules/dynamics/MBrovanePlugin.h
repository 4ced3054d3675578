#pragma once

// The dynamics-matching module: its signal passes an input drive, an amp model, a convolution reverb (with
// widening, a high-pass, a low-pass and its own dry/wet) and a compressor; then the level of the unprocessed input
// (or of the side-chain) and the level of the processed signal are followed, and a gain per sample makes the
// processed dynamics follow the unprocessed ones ("Matching"), follow them without boosting ("Matching (no
// boost)"), or duck against them ("Ducking").
//
// Threads: construction and feature set-up on the main thread; set-up under the core's set-up locks (the impulse
// response is loaded and the convolution built there, on the calling thread); the change notification and the
// block and voice paths on the audio thread. A change of "File" or "Resampling" rebuilds the convolution on the
// thread pool, which reads the two values from a snapshot taken under a small lock; the audio thread cross-fades to
// the new convolution when it is ready.

#include "audio/buffers/MAudioBuffer.h"
#include "audio/convolution/MConvolutionProcessor.h"
#include "audio/dynamics/MDynamicsProcessorAdvanced.h"
#include "audio/dynamics/MDynamicsProcessorFollower.h"
#include "audio/dynamics/MDynamicsProcessorPreprocessor.h"
#include "audio/filters/MFilter.h"
#include "audio/saturation/MAudioAmp.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterText.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueScales.h"
#include "values/MValueShareKinds.h"

#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class MBrovanePlugin : public MAudioPlugin
{
public:
  /// The level-matching modes.
  struct MBrovaneMode
  {
    enum Enum : int
    {
      Matching = 0,
      MatchingNoBoost = 1,
      Ducking = 2
    };
    static constexpr int Count = 3;
    static char const* const Names[3];
  };

  /// The longest impulse response loaded, in seconds at the file's own rate; longer files are load failures.
  static constexpr double MaxResponseSeconds = 60.0;
  /// Decoding stops after this many frames (60 s at 192 kHz), whatever the file's rate: bounded memory.
  static constexpr int MaxResponseFrames = 60 * 192000;
  /// Levels never fall below this before they are divided.
  static constexpr float LevelFloor = 1e-10f;

  /// The convolution: loads the response of "File" (resampled with "Resampling") and builds one engine per channel.
  class ConvolutionProcessorType : public MConvolutionProcessor<float, 6>
  {
  public:
    /// Reads the snapshot of "File" and "Resampling"; loads the file only when either differs from what was loaded
    /// (remembered first, so a failing file is not tried again until one of them changes). A file that cannot be
    /// read, is longer than MaxResponseSeconds, or gives no finite positive loudness gain leaves the processor
    /// cleared (passing its input); nothing reaches the host. [the building thread]
    void GenerateIR(Processor& processor) override;

    MBrovanePlugin* Module = nullptr;
    /// The loaded response (scaled by its loudness gain); empty after a failed load.
    MAudioBuffer Response;
    MStringT<60> LoadedPath;
    std::uint8_t LoadedResampling = 255;
    /// Loads attempted (for tests and meters). [the building thread]
    std::atomic<int> LoadCount{0};
  };

  /// The per-voice processing state, one entry per channel (sized by Setup).
  struct MVoice : MVoiceData
  {
    std::vector<MAudioAmp::State> Amp;
    std::vector<std::unique_ptr<MDynamicsProcessorAdvanced::State>> Compressor;
    std::vector<MDynamicsProcessorAdvanced::State*> CompressorPointers;
    std::vector<MDynamicsProcessorPreprocessor::State> ReferencePrefilter;
    std::vector<MDynamicsProcessorPreprocessor::State> ProcessedPrefilter;
    MDynamicsProcessorFollower::State OutputFollower;
    MDynamicsProcessorFollower::State ReferenceFollower;
    /// A block's scratch (two level arrays, a pre-filter output, a dry copy per channel) for blocks up to the
    /// set-up's limit: taken without the scratch pools' shared lock.
    std::vector<float> Scratch;

    /// Every list sized to the module's channel count, every state cleared and reset. [set-up or voice creation;
    /// allocates]
    void Setup(MBrovanePlugin& module);
  };

  /// Two input buses (main, side-chain), one output; ID "MBrovane", group "Dynamics". [main thread; allocates]
  explicit MBrovanePlugin(MPluginCreateParams const& params);
  ~MBrovanePlugin() override;

  /// Followers and compressor from the parameters (times, threshold, ratio, transfer curve), then the module's own
  /// voice re-initialised. [audio thread or set-up; no allocation once SetupBasicPlugin ran]
  void AnyChangeNotify() override;
  /// The parameters, then the level pre-filter's settings in the sub-item "Preprocessor". [main thread]
  void Store(MXmlStore& store) override;
  /// Drive, the chain, output gain, dry/wet. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  void InitializePluginFeatures() override;
  /// Amp, convolution (built now on this thread), pre-filter, compressor, filter states and the own voice for the
  /// sample rate and channel count. [set-up; allocates, file I/O]
  void SetupBasicPlugin() override;
  /// Whether the compressor (when on) has nothing audible left. [audio thread]
  bool IsFinishedReady() override;
  /// Builds an MVoice in `memory` when given; its size either way. [audio thread]
  int AllocateVoice(MVoiceData* memory) override;
  /// MVoice::Setup on the voice data; true. [audio thread; allocates]
  bool CreateVoice(MVoiceInfo const& voice, MVoiceData* data) override;
  /// The core's change notification, then the per-block update of "Drive", "Gain Out" and "Dry/Wet" when they
  /// have a modulation processor.
  void ProcessVoicesBefore(int samples) override;
  /// The block path with the voice forms and the voice's own state. Returns 0.
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;

  /// The chain on `out` (the driven input on entry, the processed signal on return); `in` is the module's input
  /// (before drive), bus 1 the side-chain. [audio thread; no allocation]
  void ProcessBrovane(MVoice& voice, float** in, float** out, int samples);
  /// "File" or "Resampling" changed: the snapshot is taken and a rebuild requested. [main thread]
  void OnSampleChange(MOnNotifyParams& params);
  /// The level-matching gain of one sample from the reference level r and the processed level p (both floored),
  /// for `mode`, the range in dB and the dynamics amount. [any thread]
  static float MatchingGain(int mode, float r, float p, double rangeDB, double dynamics) noexcept;
  /// MatchingGain of every pair of a block, written over `reference` (`processed` a separate array), as the block
  /// path computes them; with `left` and `right` (two more separate arrays) given, each scaled by its gain in the
  /// same pass, as the block path scales a stereo pair. [any thread]
  static void MatchingGains(int mode, float* reference, float const* processed, int samples, double rangeDB,
                            double dynamics, float* left = nullptr, float* right = nullptr) noexcept;

  // Parameters in host order.
  MParameterGroup Globals;
  MParameterBool SideChain;
  MParameterDoubleT<MValuePercents, double> DryWet;
  MParameterDoubleT<MValuePercents, double> Dynamics;
  MParameterStringList Mode;
  MParameterGainT<MValueGainCO> Drive;
  MParameterGainT<MValueGainCO> Range;
  MParameterGainT<MValueGainCO> GainOut;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> Speed;
  MParameterDoubleT<MValuePercentsWithSign, double> Attack;
  MParameterDoubleT<MValuePercentsWithSign, double> Sustain;
  MParameterBool PsychoAcousticPrefiltering;
  MParameterGroup Amp;
  MParameterStringList AmpType;
  MParameterDoubleT<MValuePercents, double> AmpDrive;
  MParameterDoubleT<MValuePercents, double> AmpCharacter;
  MParameterGroup Compressor;
  MParameterDoubleT<MValuePercents, double> CompDryWet;
  MParameterGainT<MValueGainCO> CompGainOut;
  MParameterVolumeSqrT<MValueVolumeSqr> CompThreshold;
  MParameterDoubleT<MValueScalePowerT<MValueRatioT<20>, 4>, double> CompRatio;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> CompAttack;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> CompRelease;
  MParameterBool CompMeasureInput;
  MParameterGroup Convolution;
  MParameterDoubleT<MValuePercents, double> ConvolutionDryWet;
  MParameterDoubleT<MValueWidening, double> ConvolutionWidth;
  MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>, double>>
      HighPass;
  MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMaxOffT<MValueScaleLogT<MValueFrequencyLinear>>, double>>
      LowPass;
  MParameterText File;
  MParameterBool Resampling;

  MAudioAmp AmpModel;
  std::vector<MFilterState> HighPassStates;
  std::vector<MFilterState> LowPassStates;
  MProcessorCrossFadedFinal<ConvolutionProcessorType> Holder;
  MDynamicsProcessorAdvanced CompressorProcessor;
  MDynamicsProcessorFollower OutputFollower;
  MDynamicsProcessorFollower ReferenceFollower;
  MDynamicsProcessorFollower::Settings OutputFollowerSettings;
  MDynamicsProcessorFollower::Settings ReferenceFollowerSettings;
  MDynamicsProcessorPreprocessor Prefilter;
  MVoice Voice;
  /// The compressor's curve item of the last change notification (its ratio 1.7e308 for "Ratio" 20).
  MDynamicsProcessor::ItemSettings CompressorItem;
  /// The compressor's settings of the last change notification, reused by the next (its curve's points too).
  MDynamicsProcessor::Settings CompressorSettings;
  /// Point objects the compressor's curve holds at set-up, so that rebuilding it never allocates.
  static constexpr int CompressorShapePoints = 8;

  /// The values the convolution's rebuild reads, copied under SnapshotLock. [main thread writes, pool thread reads]
  struct MSnapshot
  {
    MStringT<60> Path;
    std::uint8_t Resampling = 0;
  };
  MSnapshot TakeSnapshot() const;

private:
  int ProcessedChannels() const noexcept;
  void UpdateSnapshot();
  /// One stage's level into `level`: the pre-filtered source of every channel squared, averaged and followed (not
  /// floored).
  void MeasureLevel(float** source, std::vector<MDynamicsProcessorPreprocessor::State>& states,
                    MDynamicsProcessorFollower& follower, MDynamicsProcessorFollower::State& followerState,
                    float* level, float* scratch, int samples, int channels);

  /// The amp's values its model was last derived from (type -1: not yet derived).
  struct MAmpSettings
  {
    int Type = -1;
    double Drive = 0.0;
    double Character = 0.0;
  };
  MAmpSettings m_ampApplied;
  /// The matching gain's limits and the "Range" they were made from (NaN: not yet made).
  double m_limitsRangeDB = std::numeric_limits<double>::quiet_NaN();
  float m_limitsFloor = 1.0f;
  float m_limitsCeiling = 1.0f;
  /// A convolution filter's design and the corner and sample rate it was made for (NaN: not yet made).
  struct MFilterDesign
  {
    MFilter Filter;
    double Frequency = std::numeric_limits<double>::quiet_NaN();
    double Rate = std::numeric_limits<double>::quiet_NaN();
  };
  MFilterDesign m_highPass;
  MFilterDesign m_lowPass;
  mutable std::mutex m_snapshotLock;
  MSnapshot m_snapshot;
  int m_scratchSamples = 0;
  /// Curve points not in use at the moment (RebuildShape's pool).
  MList<MEnvelopeItem, 8> m_compressorShapeSpare;
};

/// The basic build: the same module, marked basic by its creator.
class MBrovanePluginBasic final : public MBrovanePlugin
{
public:
  using MBrovanePlugin::MBrovanePlugin;
  ~MBrovanePluginBasic() override;
};

/// A new MBrovanePlugin (basic build); the caller owns it.
MAudioPlugin& MBrovanePluginBasicInterface(MPluginCreateParams& params);
