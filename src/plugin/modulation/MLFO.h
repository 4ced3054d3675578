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
/// output, the transient detector and a scratch block. Made with the modulator's set-up whenever the plug-in has
/// audio input, kept for the modulator's life.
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
  MDynamicsProcessorFollower::Settings FollowerSettings;
  MDynamicsProcessorFollower::State FollowerState;
  MDelay<float> Delay;
  MTransientDetector Transients;
  std::vector<float> Scratch;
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
  /// The target set's pass, then the generator's: an advanced block nothing uses is dropped at the next update.
  void DetectAssignable() override;
  /// Resets the running state for processing: phase 1.0, the envelope at the plug-in's rate, the marks clear.
  /// [set-up, under the plug-in's locks]
  void Initialize();
  /// The piece's modulator value written to every enabled target through its shape and range, then the phase
  /// advanced over `n` samples; `n` 0 only applies the value. [audio thread; no allocation, no waiting]
  void Process(float** in, int n, int channels);
  /// Timer-side refresh of the editor: queues the generator's highlight event once. [main thread]
  void ProcessUpdate();
  /// A note passed the reset filters: while the modulator is on, the phase restarts at the reset phase.
  /// [audio thread]
  void MIDIReset() override;

  /// Enabled's processing-change handler: on a real change with RestoreWhenDisabled, switching on backs up every
  /// target's edited ratio (0 for a target that names no parameter), switching off restores the enabled targets
  /// that have a backup. On the audio thread a busy target list defers the work to the next piece.
  void OnLFOEnableChanged(MOnNotifyParams& params);
  void OnNeedFollowerInitialization(MOnNotifyParams&) { FollowerReinit = true; }
  void OnNeedEnvelopeInitialization(MOnNotifyParams&) { EnvelopeReinit = true; }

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
  /// The LFO shape.
  MOscillator Signal;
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
  /// The detectors' machinery; null until a set-up of a plug-in with audio input.
  std::unique_ptr<MLFODynamics> Dynamics;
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

private:
  /// The backup (switched on) or restore (switched off) of the targets under the set's lock; false when the lock
  /// was not free and `wait` was not given.
  bool ApplyEnableChange(bool on, bool wait);
  void RegisterSettings();

  MAudioPlugin* m_plugin;
  /// The Enabled state the last handler run saw.
  bool m_lastEnabled = false;
  /// A backup or restore that a busy target list put off to the next piece: 1 on, 2 off.
  std::atomic<int> m_pendingEnable{0};
};
