#pragma once

// MLFO (MAudioPlugin::MLFO): one modulator of a plug-in, a control-signal source that moves target parameters of
// the same plug-in. It is also one of the plug-in's MIDI processors: a note passing its reset filters restarts the
// phase. It always runs its LFO: the shape table of its signal generator ("Signal") read at a running phase whose
// speed is the Frequency or the host tempo (Sync). Mode "Normal" sends the LFO alone; the other modes keep their
// settings in groups of their own (MLFOSettings.h). The modulator is its own target set: its targets are
// MPluginLFOParameter entries, stored as "Parameter" items.
//
// Threads: settings on the main thread under the plug-in's locks; Process on the audio thread inside the plug-in's
// processing lock, where it never waits: the target set's lock and the generator's lock are only tried there, and
// what could not be done is done at the next piece. The Enabled handlers run on the thread that switches Enabled.

#include "audio/delays/MDelay.h"
#include "audio/dynamics/MDynamicsProcessorFollower.h"
#include "audio/dynamics/MDynamicsProcessorPreprocessor.h"
#include "audio/generators/MOscillator.h"
#include "plugin/modulation/MParameterExtOscillator.h"
#include "audio/spectral/MTransientDetector.h"
#include "audio/pitch/MPitchCorrectionComputer.h"
#include "audio/pitch/MPitchDetector.h"
#include "audio/midi/MMIDIResetProcessor.h"
#include "kernel/events/MEvent.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterFrequency.h"
#include "plugin/control/MParameterAccessSet.h"
#include "plugin/modulation/MAudioPluginHostSync.h"
#include "plugin/modulation/MLFOSettings.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class MAudioPlugin;
class MXmlStore;

struct MLFOMode
{
  enum Enum : int
  {
    Normal = 0,
    Envelope = 1,
    MIDIEnvelope = 2,
    Random = 3,
    Pitch = 4,
  };
  static constexpr char const* Names[5] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};
};

/// A modulator's target: a parameter access that also stores the value it captured ("ValueBackup", −1 for none).
class MPluginLFOParameter : public MPluginParameterAccess
{
public:
  using MPluginParameterAccess::MPluginParameterAccess;
  /// The access's keys, then "ValueBackup" (written when it is not −1; absent loads −1). [main thread; allocates]
  void Store(MXmlStore& store, void* context);
};

/// The detector machinery of the modes that analyse audio ("Envelope", "MIDI Envelope", "Pitch"): the side-chain
/// preprocessor with its per-channel states, the level follower with its settings and state, the delay of its
/// output, the transient detector and a scratch block. Made off the audio thread, only for a plug-in with audio input
/// in one of those modes: by a set-up, by a load that switches to one, or by the main thread at the audio thread's request;
/// kept for the modulator's life.
class MLFODynamics
{
public:
  /// The members, then Initialize. [main thread; allocates]
  explicit MLFODynamics(MAudioPlugin& plugin);
  MLFODynamics(MLFODynamics const&) = delete;
  MLFODynamics& operator=(MLFODynamics const&) = delete;

  /// Sizes and designs everything for the plug-in's rate, channels and largest block. [set-up; allocates]
  void Initialize(MAudioPlugin& plugin);
  /// The follower's settings, the follower and the preprocessor to their defaults. [main thread]
  void InitDefaults();

  MDynamicsProcessorPreprocessor Preprocessor;
  std::vector<MDynamicsProcessorPreprocessor::State> PreprocessorStates;
  MDynamicsProcessorFollower Follower;
  /// The stored "Advanced" settings; a set-up or a re-initialisation writes the mode's times into them.
  MDynamicsProcessorFollower::Settings FollowerSettings;
  /// The settings the follower and its state were last prepared for: what a preparation that does not fit the state
  /// goes back to.
  MDynamicsProcessorFollower::Settings PreparedSettings;
  MDynamicsProcessorFollower::State FollowerState;
  MDelay<float> Delay;
  MTransientDetector Transients;
  /// The detector's level of the current stretch of a piece; the detector works in stretches of at most its size
  /// (1024 values or the plug-in's largest block, whichever is smaller), so its blocks never need pooled scratch.
  std::vector<float> Scratch;
  /// The band-passed channels of one stretch, channel after channel (Scratch.size() values each).
  std::vector<float> Filtered;
  /// The transient detection of one stretch when it is blended with the level.
  std::vector<float> TransientOut;
  /// Channel pointers of one stretch (input or filtered), one per plug-in channel.
  std::vector<float*> Channels;
  /// The rows of a feedback bus the detector reads instead of the input.
  std::vector<float*> FeedbackRows;
  /// The pitch engine in use, and one made off the audio thread for new FFT settings that the next piece takes.
  std::unique_ptr<MPitchDetectorFFT> PitchEngine;
  std::unique_ptr<MPitchDetectorFFT> PendingPitchEngine;
  std::atomic<bool> PitchEnginePending{false};
  MPitchCorrectionComputer AutoTune;
  /// The FFT size and overlap the engine was made for.
  int PitchSize = 0;
  double PitchOverlap = 0.0;
};

class MPluginLFO : public MMIDIResetProcessor, public MPluginParameterAccessSetT<MPluginLFOParameter>
{
public:
  using FrequencyParameter = MParameterFrequency_GetSetT<MParameterDoubleT<MValueScalePowerT<MValueFrequencyLinear, 4>, double>>;

  /// Entries of the shape table; the table has one guard value before and two after.
  static constexpr int ShapeSize = 8192;

  /// The members, then SetUndefined; the Enabled handlers (the plug-in's activity flag first, then the backup and
  /// restore of the targets) and the detectors' re-initialisation marks are attached here, once. [main thread]
  explicit MPluginLFO(MAudioPlugin& plugin);
  ~MPluginLFO() override;
  MPluginLFO(MPluginLFO const&) = delete;
  MPluginLFO& operator=(MPluginLFO const&) = delete;

  /// 0-based position in the plug-in's list; host sections use Index + 1.
  int Index = 0;

  /// Creates the envelope's host-parameter set (not listed with the plug-in here). [main thread; allocates]
  void InitializeSubSystem();
  /// Registers the modulator's parameters under "Modulators - Mod n" and its tabs "Follower", "Envelope",
  /// "Randomizer" and "Pitch", with their version numbers: "Enabled", the range proxies (when wanted; numbers set
  /// as given), "Frequency", the tempo sync's switch and phase, the MIDI reset parameter, then the tabs' settings
  /// and the envelope's ADSR set; the follower, the side-chain switch, the level modulations, the envelope's audio
  /// trigger and the pitch settings only with audio input. [main thread; allocates]
  void AddAutomation();
  /// Back to the initial state: no targets, every setting registered with its name, range, default and help (the
  /// follower, the envelope's detector and the pitch settings only when the plug-in has audio input), Mode
  /// "Normal", off, Frequency 1 Hz, phase 1.0. [main thread]
  void SetUndefined() override;
  /// The target set's update, then the generator's host parameters' (their advanced block follows "Assignable");
  /// true when either has parameters to list again.
  bool UpdateParameterSet() override;
  /// The target set's or the generator's host parameters would be made or deleted.
  bool ParameterSetWouldChange() const noexcept override
  {
    return MPluginParameterAccessSetT::ParameterSetWouldChange() || ShapeParameters.ParameterSetWouldChange();
  }
  /// The target set's pass, then the generator's: an advanced block nothing uses is dropped at the next update.
  void DetectAssignable() override;
  /// The target set's preparation; with a target, every generator of the plug-in gets its smoother and envelope
  /// room, since modulators run on the audio thread only while one of them has a target. That takes the processing
  /// lock, so inside a load of the list (its lock held) it waits for TargetsLoaded. [main thread; allocates the
  /// first time]
  void PrepareParameters() override;
  /// A loaded list with a target prepares the plug-in's generators, outside the list's lock. [main thread]
  void TargetsLoaded() override;
  /// Resets the running state for processing: phase 1.0, the envelope at the plug-in's rate, the marks clear.
  /// [set-up, under the plug-in's locks]
  void Initialize();
  /// The piece's modulator value written to every enabled target through its shape and range, then the phase
  /// advanced over `n` samples; `n` 0 only applies the value. [audio thread; no allocation, no waiting]
  void Process(float** in, int n, int channels);
  /// Timer-side refresh of the editor: the meter sets made so far, then the generator's highlight event, queued
  /// once. [main thread]
  void ProcessUpdate();
  /// The follower's and the audio trigger's meter sets, made on first use (with their level lines, and set up when
  /// a set-up with audio input came before) and kept; a set-up in "Envelope" or "MIDI Envelope" and a load or save
  /// of the mode's item make the mode's set. Blocks push only into sets made. [main thread; allocates once]
  MModulatorMeters& FollowerMeters();
  MModulatorMeters& EnvelopeMeters();
  /// A note passed the reset filters: while the modulator is on, the phase restarts at the reset phase.
  /// [audio thread]
  void MIDIReset() override;

  /// Enabled's processing-change handler: on a real change with RestoreWhenDisabled, switching on backs up every
  /// target's edited ratio (0 for a target that names no parameter), switching off restores the enabled targets
  /// that have a backup. On the audio thread a busy target list defers the work to the next piece.
  void OnLFOEnableChanged(MOnNotifyParams& params);
  /// A detector time changed: off the audio thread the detector is prepared at once (under the processing lock, so
  /// that window sizes grow there); on it, the next piece prepares it in the storage it has, or, when a window or
  /// the delay would need more, asks the main thread to prepare it.
  void OnNeedFollowerInitialization(MOnNotifyParams&);
  void OnNeedEnvelopeInitialization(MOnNotifyParams&);
  /// FFT size or accuracy changed: a new pitch engine is made for the next piece, off the audio thread (a change
  /// made on it asks the main thread to make the engine).
  void OnPitchEngineChange(MOnNotifyParams&);
  /// What the audio thread left to the main thread: the detector prepared with grown storage, a new pitch engine.
  /// [main thread, from the library's event processor]
  void OnPrepareOffAudioThread(MOnNotifyParams&);

  /// The common note entry (the reset filters, only while the modulator is on), then the mode's: a new random value
  /// on a note-on in "Change on MIDI note"; in "MIDI Envelope" with the MIDI trigger source the channel and note
  /// filters, then ActionOn or ActionOff (the single actions count the held notes). [audio thread]
  void ProcessNote(MMIDINoteParams& params) override;

  /// Loads the mode's detector times into the follower (the envelope's in "MIDI Envelope", no delay there), sets
  /// the delay and prepares the side-chain filter, growing the windows' and the delay's storage as needed (with
  /// room to spare, so automation rarely needs more). [set-up, or under the processing lock; allocates]
  void InitializeDetector();
  /// The same in the storage the windows and the delay have: false, with the detector as it was, when a window or
  /// the delay would need more. [audio thread; no allocation]
  bool PrepareDetectorInPlace();
  /// What sees the level of each stretch of a piece (it may change the values).
  using LevelVisitor = void (*)(void* context, float* level, int n);
  /// One piece of the detector: band-pass, mean square over the `count` channels, the threshold gate, the pitch and
  /// transient modulation, the follower and the delay; `visit` (when given) sees the level of each stretch. The
  /// last level goes to FollowerValue; "Direct" stores the mid value of the (filtered) samples instead and visits
  /// nothing. False when nothing ran (no samples, no channels, no detector). [audio thread; no allocation]
  bool ProcessDetector(float** channels, int n, int count, bool direct, double bandPassMin, double bandPassMax,
                       double q, bool maximize, LevelVisitor visit = nullptr, void* context = nullptr);
  /// The pitch and transient modulation of one stretch's level, in place; true when the level is to be squared
  /// after the follower.
  bool PerformLevelModulation(float** channels, int n, float* level);
  /// Feeds `n` samples of channels[0] to the pitch engine and maps the pitch: −1..1 on the logarithmic range, or
  /// 0.0001..1 linearly (`forLevel`); no pitch (or below 20 Hz) keeps the last value. [audio thread]
  double ProcessPitchDetector(float** channels, int n, bool forLevel);
  /// The FFT length for `sampleRate` and the size exponent `exponent` (clamped to 8..14).
  static int PitchFFTSize(double sampleRate, int exponent) noexcept;
  /// Runs ActionOn (on) or ActionOff at the start of the piece.
  void TriggerEnvelope(bool on);
  /// One envelope action `time` samples into the block; "Ignore" and unknown actions do nothing, and so does any
  /// action before the envelope has its room (it is asked for).
  void RunEnvelopeAction(int action, double time);
  /// The step hash: 0..1 from a 64-bit step number.
  static double StepHash(std::uint64_t x) noexcept;
  /// A draw of the global generator, with 0xFFFFFFFF read as 0.
  static std::uint32_t Draw() noexcept;
  /// A position in steps to the step number: negative or non-finite gives 0, beyond the range the largest step.
  static std::uint64_t ToStep(double x) noexcept;

  /// The shape table `table` (entry 0; the entry after the last is readable) at position `p` in cycles: linear
  /// interpolation in single precision between the two entries around 8192·p, wrapped to the table (negative
  /// positions with a non-negative remainder, so −0.25 reads as 0.75); a non-finite position reads 0.
  static double LookupShape(float const* table, double p) noexcept;

  /// Settings in both directions on the modulator's item: the item's keys, "SideChain" (side-chain input),
  /// "MIDIReset" (kept only with content), the detector blocks ("Envelope" with "Advanced", the envelope's
  /// "MIDIEnvelope" and "AudioEnvelope", "Random", "Pitch") as the mode and the plug-in's inputs decide, "Signal",
  /// "Sync" and "ParameterRangesEnabled". Loading resets the blocks the loaded mode does not use, clamps parameter
  /// values into their ranges and asks the plug-in to skip interpolation at its next block. [main thread, under
  /// the plug-in's locks; allocates]
  void StoreSettings(MXmlStore& store);
  /// "Enabled" and the target list ("ParameterListPreset" kept only with content). [main thread, under the
  /// plug-in's locks]
  void StoreParameters(MXmlStore& store);

  MParameterBool Enabled;
  /// The LFO shape. Its smoother is prepared with the plug-in's first modulator target (see PrepareParameters).
  MOscillator Signal{MOscillator::SmoothingSetUp::WhenPrepared};
  /// Signal's shape settings as host parameters (number 5 at least, listed under the "Shape" tab).
  MParameterExtOscillator ShapeParameters;
  FrequencyParameter Frequency;
  /// Analyse the side-chain input instead of the main input.
  MParameterBool SideChain;
  /// 0, or the number of the host's feedback bus analysed instead of the input.
  int FeedbackChannel = 0;
  MLFOMode::Enum Mode = MLFOMode::Normal;
  MLFOFollowerSettings Follower;
  MLFOEnvelopeSettings Envelope;
  MLFORandomSettings Random;
  MLFOPitchSettings Pitch;
  /// The detectors' machinery; null until a plug-in with audio input is set up or loaded in a mode that uses it.
  std::unique_ptr<MLFODynamics> Dynamics;
  /// The modes that run the detector machinery, the pitch engine included: "Pitch", and the level modes through
  /// their pitch modulation (a host parameter, so automation may switch it on in any block).
  static constexpr bool UsesDetector(MLFOMode::Enum mode) noexcept
  {
    return mode == MLFOMode::Pitch || mode == MLFOMode::Envelope || mode == MLFOMode::MIDIEnvelope;
  }
  MLFOPercentParameter PitchModulation;
  MLFOPercentParameter TransientModulation;
  int TransientMode = MLFOTransientMode::Enhanced;
  bool RestoreWhenDisabled = false;
  /// Running phase in cycles and the increment per sample of the last piece.
  double OscillatorPhase = 1.0;
  double FollowerValue = 0.0;
  double EnvelopeValue = 0.0;
  /// 0 runs free; 1 to 4 share one phase with the group's other modulators (other numbers run free too).
  int PhaseSyncGroup = 0;
  MAudioPluginHostSync Sync;
  double PhaseIncrement = 0.0;
  /// An automatable trigger: its rising edge restarts the phase while the MIDI reset is enabled.
  MParameterBool MIDIResetParameter;
  bool MIDIResetPrevious = false;
  /// Lets the plug-in's arpeggiator restart the phase at the reset phase.
  bool ArpReset = false;
  /// Facts of the owning plug-in that the stored form depends on: it owns an arpeggiator ("ArpReset" is stored),
  /// it offers feedback channels ("FeedbackChannel" is stored). The plug-in that has them sets them.
  bool HasArpeggiator = false;
  bool HasFeedbackChannels = false;
  bool FollowerReinit = false;
  bool EnvelopeReinit = false;
  /// The bipolar −1..1 value of the last piece.
  double ModulatorValue = 0.0;
  /// Per-target values of "Random" with EachTargetDifferent (target i takes entry i mod 64).
  double TargetValues[64] = {};

private:
  /// The backup (switched on) or restore (switched off) of the targets under the set's lock; false when the lock
  /// was not free and `wait` was not given.
  bool ApplyEnableChange(bool on, bool wait);
  void RegisterSettings();
  /// u (0..1) to the bipolar value: a stretch of the LFO shape, or 2u − 1 limited to −1..1.
  double Project(double u, bool project, double phaseShift, double intervalSize) const noexcept;
  /// The detector's channels of this piece: the main or side-chain input, or a feedback bus.
  float** DetectorInput(float** in, int n, int& detectorCount, int& channels) noexcept;
  /// `position`: the shape's position this piece (the LFO modulation reads it).
  void ProcessFollowerMode(double position, float** channels, int n, int count);
  void ProcessRandomMode(double lfo, int n);
  void ProcessEnvelopeMode(double lfo, int n, float** channels, int detectorCount, int count);
  void ProcessEnvelopeNote(MMIDINoteParams const& params);
  /// Makes a pitch engine for the current rate, FFT size and accuracy. [off the audio thread; allocates]
  std::unique_ptr<MPitchDetectorFFT> MakePitchEngine(int size, double overlap) const;
  /// Sets `engine` to the current settings and restarts it, as a newly made one; its window and transforms are
  /// kept when the size is unchanged. [off the audio thread; allocates for a larger size]
  void ConfigurePitchEngine(MPitchDetectorFFT& engine, int size, double overlap) const;
  /// Makes the engine for the current FFT settings and hands it to the next piece. [off the audio thread]
  void PreparePitchEngine();
  /// The engine's FFT length and overlap for the rate and the current FFT size and accuracy.
  void PitchEngineShape(int& size, double& overlap) const;
  /// Makes the detector machinery for a detector mode written after set-up and prepares it as a set-up in that mode
  /// would; the pitch engine follows for the next blocks. [main thread; allocates]
  void MakeDetector();
  /// Makes the detector machinery for a load or save in a detector mode; a load after a set-up prepares it as the
  /// set-up would have. [main thread, under the plug-in's locks; allocates]
  void MakeDetectorForStore(bool loading);
  /// Prepares the detector for the mode's times; without `mayAllocate` only in the storage it has (false, with
  /// nothing changed, when that is too small).
  bool PrepareDetector(bool mayAllocate);
  /// Asks the main thread for what the audio thread may not do. [audio thread; no allocation, no waiting]
  void RequestOffAudioThread() noexcept;
  /// The envelope's room for building and starting on the audio thread: the running state (made here, in the
  /// state a set-up leaves), its computer and the shared curve's; PrepareEnvelope under the processing lock.
  /// [set-up or main thread; allocates the first time]
  void ReserveEnvelope();
  void PrepareEnvelope();
  /// A block or note in "MIDI Envelope" without the envelope's room asks the main thread for it.
  void RequestEnvelope() noexcept;
  /// What a set-up does to a meter set: the editor lock, one channel at the plug-in's rate, cleared.
  void SetUpMeters(MModulatorMeters& meters);
  MModulatorMeters& MadeMeters(std::unique_ptr<MModulatorMeters>& meters, double const* first,
                               MStringT<60> const& firstLabel, double const* second, MStringT<60> const& secondLabel);
  /// Pushes `count` copies of `value` to display entry `meter` in chunks of at most 64.
  static void PushRepeated(MModulatorMeters& meters, int meter, float value, int count) noexcept;

  MAudioPlugin* m_plugin;
  /// The Enabled state the last handler run saw.
  bool m_lastEnabled = false;
  /// A backup or restore that a busy target list put off to the next piece: 1 on, 2 off.
  std::atomic<int> m_pendingEnable{0};
  /// Raised on the audio thread (through the real-time queue) for OnPrepareOffAudioThread.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> m_offAudioThread;
  /// FFT settings changed on the audio thread: the main thread makes the engine.
  std::atomic<bool> m_pitchEngineWanted{false};
  /// A block in a detector mode found no detector machinery: the main thread makes it.
  std::atomic<bool> m_detectorWanted{false};
  /// A set-up with audio input has been: meter sets made later are set up as they are made.
  bool m_metersSetUp = false;
  /// The envelope has its room (a set-up or load in "MIDI Envelope", or the main thread at the audio thread's request).
  bool m_envelopeRoom = false;
  std::atomic<bool> m_envelopeWanted{false};
  /// The "Envelope" mapping's bounds in dB as last used (NaN before any) and their amplitudes, formed again only
  /// when the bounds change.
  double m_levelDecibels[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  double m_levelAmplitudes[2] = {0.0, 0.0};
};
