#pragma once

// MADSR: an ADSR envelope generator. From 14 settings it builds a breakpoint envelope over samples (delay, attack,
// hold, decay, sustain, release), or joins two drawn envelopes; stage times may snap to the host tempo, and a
// tremolo (an MOscillator period) may ride on the output. One MADSR holds the settings and the shared envelope;
// each note is an MADSR::State, so one object serves any number of voices.
//
// Threads: building enters Synchronizer exclusively (recursive). SetTempo, Start, Stop and GetT run on the audio
// thread inside the owner's processing lock; after set-up (SetSampleRate, Reserve of the states) none of them
// allocates. A voiced start or stop builds the voice's curve from its own settings and from the drawn shapes that
// the shared build (Initialize) prepared, without a lock: the owner runs builds and voices in turn (the modulators
// both under the processing lock).

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/generators/MOscillator.h"
#include "audio/generators/MOscillatorPresets.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "parameters/MParameterModulation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class MSynchronizer;
class MXmlItem;
class MXmlStore;

/// How stage times snap to the tempo. Stored by name.
struct MADSRTempoSync
{
  enum Enum : int
  {
    Off = 0, Straight = 1, StraightTriplets4 = 2, StraightTriplets8 = 3, StraightTriplets16 = 4, Sixteenth = 5,
    Eighth = 6, Quarter = 7
  };
  static constexpr int Count = 8;
  static constexpr Enum Fallback = Off;
  static char const* const Names[8];
  static Enum ParseString(MStringT<60> const& text);
};

/// The tremolo rate as cycles per bar of four beats: value v ≥ 1 takes Values[(v − 1) / 2], times 1.5 when v is even.
struct MTempoSync
{
  enum Enum : int
  {
    Off = 0
  };
  static constexpr int Count = 25;
  static constexpr Enum Fallback = Off;
  static char const* const Names[25];
  static double const Values[12];
  static Enum ParseString(MStringT<60> const& text);
  /// Cycles per bar of value `v` (0 for "Off" or a value outside the table).
  static double GetFactor(int v) noexcept;
};

/// What the envelope needs of the host parameters bound to its 14 settings (indices in MADSR::ParameterSet order):
/// processing values, ranges, the value kind's ratio curve and the per-voice modulation. The plug-in core's
/// MParameterExtADSR implements it. [audio thread; no allocation]
class MADSRHostParameters
{
public:
  virtual ~MADSRHostParameters() = default;
  virtual double GetProcessingValue(int index) const noexcept = 0;
  virtual double GetMinimum(int index) const noexcept = 0;
  virtual double GetMaximum(int index) const noexcept = 0;
  virtual double ConvertRatio(int index, double ratio) const noexcept = 0;
  virtual double ConvertRatioBack(int index, double ratio) const noexcept = 0;
  /// True when the setting's modulation is enabled and has a source or analog drift.
  virtual bool IsModulationActive(int index) const noexcept = 0;
  /// `ratio` moved by the setting's modulation for `voice`.
  virtual double GetModulationValue(int index, double ratio, MVoiceInfo const& voice) const noexcept = 0;
};

class MADSR : public MEventTarget
{
public:
  struct ParameterSet
  {
    double Delay = 0.0;
    double Attack = 0.01;
    double Hold = 0.0;
    double Decay = 0.01;
    double Release = 0.05;
    double TremoloFadeIn = 0.0;
    double Sustain = 0.5;
    double Smoothing = 0.0;
    double HoldLevel = 1.0;
    double Tremolo = 0.0;
    double AttackShape = 0.0;
    double DecayShape = 0.0;
    double ReleaseShape = 0.0;
    double TremoloRate = 0.7781512503836436;

    static constexpr int Count = 14;
    /// Field `index` in declaration order (the stored and host order).
    double& operator[](int index) noexcept { return (&Delay)[index]; }
    double operator[](int index) const noexcept { return (&Delay)[index]; }
  };
  static_assert(sizeof(ParameterSet) == 14 * sizeof(double), "ParameterSet is indexed as an array");

  /// Setting indices.
  enum Setting : int
  {
    DelayIndex, AttackIndex, HoldIndex, DecayIndex, ReleaseIndex, TremoloFadeInIndex, SustainIndex, SmoothingIndex,
    HoldLevelIndex, TremoloIndex, AttackShapeIndex, DecayShapeIndex, ReleaseShapeIndex, TremoloRateIndex
  };
  /// The order in which a voice's settings are modulated.
  static constexpr int VoiceOrder[14] = {DelayIndex,     AttackIndex,       AttackShapeIndex,   HoldIndex,
                                         HoldLevelIndex, DecayIndex,        DecayShapeIndex,    SustainIndex,
                                         ReleaseIndex,   ReleaseShapeIndex, SmoothingIndex,     TremoloIndex,
                                         TremoloFadeInIndex, TremoloRateIndex};

  struct MSharedState
  {
    double DelayEnd = -1e50, AttackEnd = -1e50, HoldEnd = -1e50, DecayEnd = -1e50;
    double ReleaseStart = -1e50, ReleaseEnd = -1e50, FadeInIncrement = -1e50, FadeOutIncrement = -1e50;
    double PhaseIncrement = 0.0;
    double TremoloDepth = 0.0;
    MEnvelopeComputer Computer;
    bool TremoloOn = false;
    bool PerVoice = false;
    double VoiceTremoloRate = 0.0, VoiceTremolo = 0.0, VoiceSustain = 0.0, VoiceTremoloFadeIn = 0.0;
    /// With CurveScaled, Computer holds the curve of other stage ends (a tempo change kept it): a position p in
    /// stage j (from CurveFrom[j], the stage ends 0, delay, attack, hold, decay and release start) reads the curve
    /// at CurveAt[j] + (p − CurveFrom[j])·CurveScale[j], so every stage end maps exactly onto the curve's own.
    bool CurveScaled = false;
    double CurveFrom[6] = {}, CurveAt[6] = {}, CurveScale[6] = {};

    MSharedState() = default;
    MSharedState(MSharedState const&) = delete;
    MSharedState& operator=(MSharedState const&) = delete;
  };

  struct State : MSharedState
  {
    bool Releasing = false;
    bool ReleasePending = false;
    bool Finished = false;
    bool FadingIn = true;
    double Position = -1e50;
    double ReleaseCountdown = 1e50;
    double ReleaseScale = 1.0;
    double TremoloPhase = 0.0;
    double TremoloAmount = 0.0;
    ParameterSet Parameters;
    /// The shared computer and the build (its envelope's counter) that Computer holds a copy of, so a shared start
    /// after an unchanged build resets the cursor instead of copying the items again; null after a voiced build.
    MEnvelopeComputer const* CopiedComputer = nullptr;
    std::int32_t CopiedChangeCount = 0;
    /// The envelope's value at SustainAt, the position the sustain stage holds, so a held voice reads it without a
    /// lookup; NaN (never equal) until GetT records it, and again after every start or rebuild of the computer.
    double SustainAt = std::numeric_limits<double>::quiet_NaN();
    double SustainValue = 0.0;
    /// SustainAt while no release is pending or running, else NaN: GetT takes a held note's block by this one
    /// compare (recorded only at or past DecayEnd and from 0 on, cleared with SustainAt and by Stop).
    double HeldAt = std::numeric_limits<double>::quiet_NaN();

    /// Sizes the computer for the envelopes this generator builds, so Start never allocates: a voiced start writes
    /// its points straight into the computer. Drawn shapes with more points than `points` need a larger size.
    /// [set-up]
    void Reserve(int points = 16) { Computer.Reserve(points); }
  };

  static constexpr double MinTremoloRate = -2.0;
  static constexpr double MaxTremoloRate = 2.0;
  static constexpr double DefTremoloRate = 0.7781512503836436;
  /// Most halvings or doublings SyncTime takes; more than the double exponent range needs.
  static constexpr int MaxSyncSteps = 2200;

  ParameterSet ProcessingParameters;
  ParameterSet EditedParameters;
  MSharedState SharedState;
  /// Hz. The owner sets it (SetSampleRate) before the first Initialize; at 0 every stage collapses to one sample.
  double SampleRate = 0.0;
  double Tempo = 120.0;
  int TempoSync = 0;
  MEnvelope SharedEnvelope;
  bool CustomShape = false;
  /// The drawn attack and release parts, made by the first call (a load or an editor that draws them); a generator
  /// that never draws holds none of their 4.5 kB, and reads and saves the default drawn shapes until then.
  /// [main thread; allocates the first time]
  MEnvelope& EnvelopeAttack() { return MadeDrawnShapes().Attack; }
  MEnvelope& EnvelopeRelease() { return MadeDrawnShapes().Release; }
  /// The drawn parts for reading: the generator's own once made, else the shared defaults. [any thread]
  MEnvelope const& DrawnAttack() const noexcept { return GetDrawnShapes().Attack; }
  MEnvelope const& DrawnRelease() const noexcept { return GetDrawnShapes().Release; }
  bool HasDrawnShapes() const noexcept { return m_drawnShapes != nullptr; }
  MSynchronizer* Synchronizer = nullptr;
  bool ImmediateRelease = true;
  bool TremoloInDecayStage = false;
  bool TremoloInReleaseStage = false;
  bool TremoloRandomPhase = false;
  bool TremoloBySustain = false;
  int ADSRTempoSync = 0;
  std::unique_ptr<MOscillator> TremoloShape;
  /// The host parameters bound to the settings (not owned); null without a host-parameter layer.
  MADSRHostParameters* HostParameters = nullptr;
  /// Events 0..13: SettingChanged per setting; 14: ParameterChanged; 15: TempoChanged.
  MEvent<MOnNotifyParams> Events[16];
  /// Set by changes from any thread (host parameters on the audio thread); the owner clears it and rebuilds.
  std::atomic<bool> NeedsInitialize{false};
  /// Presets of type "MADSR" (the preset state is stored with the settings); null without the GUI library.
  std::unique_ptr<MOscillatorPresetLink> PresetManager;

  static constexpr int ParameterChangedEvent = 14;
  static constexpr int TempoChangedEvent = 15;

  /// When the shared curve's computer gets its room for rebuilds on the audio thread: at construction, or by the
  /// owner's ReserveShared before the generator first runs there (an owner that runs it only in one of its modes).
  enum class SharedRoom
  {
    AtConstruction,
    WhenReserved,
  };
  MADSR();
  explicit MADSR(SharedRoom room);
  ~MADSR() override;
  MADSR(MADSR const&) = delete;
  MADSR& operator=(MADSR const&) = delete;

  /// Sizes the shared curve's computer so that a rebuild on the audio thread (an edit, a tempo change) never
  /// allocates. [set-up; allocates the first time]
  void ReserveShared() { SharedState.Computer.Reserve(16); }
  /// Sets the sample rate and creates the tremolo generator off the audio thread. [set-up]
  void SetSampleRate(double rate);
  /// Sets the lock builds take and points the tremolo generator at it. [set-up]
  void SetSynchronizer(MSynchronizer* synchronizer);
  /// Creates the tremolo generator when there is none (default settings, locks pointed at ours).
  void EnsureTremoloShape();

  /// Rebuilds the shared envelope and computer from ProcessingParameters and reapplies the tempo.
  void Initialize();
  /// The builder: stage fields, TremoloOn, FadeOutIncrement of `state` and the points of `envelope`.
  void Initialize(MSharedState& state, MEnvelope& envelope, ParameterSet const& parameters);
  /// Records the tempo and derives `state`'s tremolo values. With tempo snapping on, a changed tempo retimes the
  /// shared computer in place (no lock, no allocation; SharedEnvelope follows at the next Initialize). [audio thread]
  void SetTempo(MSharedState& state, double bpm);
  /// A time in seconds snapped to the tempo by ADSRTempoSync.
  double SyncTime(double seconds) const noexcept;

  /// Starts or retriggers `state` `offset` samples into the block. The sample rate must be set. [audio thread]
  void Start(State& state, double offset, MVoiceInfo const* voice = nullptr);
  /// Requests the release `offset` samples from now; `immediate` with ImmediateRelease skips the decay wait.
  void Stop(State& state, double offset, char immediate, MVoiceInfo const* voice = nullptr);
  /// The level of `state` at its position; advances it by dt samples. [audio thread] A held note's block is inline
  /// (every voice takes one per block); the other stages are GetTMoving.
  double GetT(State& state, double dt) noexcept;

  /// The preset randomizer's hook: in two draws of three the tremolo is switched off (edited, processing and the
  /// shared state); the other settings are the randomizer's. [main thread]
  virtual void RandomizeUsingPresets();
  /// Saves or loads the settings, the drawn envelopes and the tremolo generator (the store's mode decides); a load
  /// sets NeedsInitialize and rebuilds the shared envelope. [main thread, or under the owner's processing lock]
  virtual void Store(MXmlStore& store);
  /// Stores the envelope into a preset's item (the preset layer asked for its name first); true.
  bool SavePreset(MXmlItem& item);
  /// Loads the envelope from a preset's item; true.
  bool LoadPreset(MXmlItem& item);

private:
  /// Setting `index`'s processing value moved by its modulation for `voice`.
  double ModulatedValue(int index, MVoiceInfo const& voice) const noexcept;
  void BuildVoice(State& state);
  /// Writes the curve of `parameters` into `state`'s computer from its stage ends (SetStages; P its release length).
  void BuildCurve(MSharedState& state, ParameterSet const& parameters, double P);
  /// Rebuilds the shared computer at the current tempo from the shared build's settings, or scales its positions
  /// when every stage moved alike (ScaleShared). [audio thread]
  void RetimeShared();
  /// Maps the stage ends SetStages just wrote onto the shared curve as built, stage by stage; false when the
  /// curve's shape would not follow (other settings or points, drawn shapes, smoothing across stages that did not
  /// scale alike). [audio thread]
  bool ScaleShared() noexcept;
  /// Records the shared state's stage ends as those the shared computer's curve was built at.
  void RecordSharedCurve() noexcept;
  void CopyShared(State& state);
  void StartCopied(State& state, double offset, MVoiceInfo const* voice);
  double TremoloWave(double phase) const noexcept;
  /// The tremolo's phase kept in [0, 1) once it is there: the wave reads it without taking its fraction first.
  static double NextPhase(double phase) noexcept { return phase >= 1.0 && phase < 2.0 ? phase - 1.0 : phase; }
  /// std::max(e, 0.0) as one maximum instruction where the compiler branches: SSE's maximum answers its second
  /// operand unless the first is greater, so with 0 first it gives e for NaN and for either zero, as std::max does.
  static double Floored(double e) noexcept
  {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_setzero_pd(), _mm_set_sd(e)));
#else
    return std::max(e, 0.0);
#endif
  }
  /// GetT of every block but a held note's (GetT takes those itself).
  double GetTMoving(State& state, double dt) noexcept;
  double FindAttackPosition(State& state, double w, int steps) noexcept;
  /// The stage ends of `state` from `parameters`; returns the release length P in samples.
  double SetStages(MSharedState& state, ParameterSet const& parameters) const noexcept;
  /// Copies the drawn shapes for the shared and voiced builds: the attack as drawn, the release with its level
  /// matched to the attack's end and normalised (neither depends on the times). Under Synchronizer.
  void PrepareVoiceShapes();
  /// Heap points the shared envelope dropped, taken again before the heap when it grows: with them it always has
  /// the stage shape's eight, so an edit rebuilt on the audio thread never allocates or frees a point.
  MList<MEnvelopeItem, 8> m_sparePoints;
  /// What the shared build was made from (settings, shape kind, rate, tempo snapping): a voice with the same takes
  /// its curve.
  ParameterSet m_sharedSettings;
  bool m_sharedCustom = false;
  int m_sharedSync = 0;
  double m_sharedRate = 0.0, m_sharedTempo = 0.0;
  /// The shared computer's curve was built at these stage ends (delay, attack, hold, decay, release start and end).
  double m_curveEnds[6] = {};
  /// The drawn shapes as the shared and voiced builds read them (PrepareVoiceShapes).
  struct VoiceShapes
  {
    MEnvelope Attack;
    MEnvelope Release;
  };
  /// Made by the first build of a drawn shape; until then (most generators never draw one) voices read the copies of
  /// the default drawn shapes, which every generator shares.
  std::unique_ptr<VoiceShapes> m_voiceShapes;
  VoiceShapes const& GetVoiceShapes() const noexcept { return m_voiceShapes ? *m_voiceShapes : *s_defaultVoiceShapes; }
  /// The shared copies, made by the first generator's construction.
  static VoiceShapes const* s_defaultVoiceShapes;
  /// The drawn parts themselves (EnvelopeAttack, EnvelopeRelease): null until made; until then reads take the
  /// default drawn shapes, which every generator shares, and the change counters the generator's own would carry.
  std::unique_ptr<VoiceShapes> m_drawnShapes;
  std::int32_t m_drawnCounts[2] = {};
  VoiceShapes const& GetDrawnShapes() const noexcept { return m_drawnShapes ? *m_drawnShapes : *s_defaultDrawnShapes; }
  VoiceShapes& MadeDrawnShapes();
  /// Marks a change of the drawn parts (made, or by their counters while not).
  void BumpDrawnShapes() noexcept;
  /// The default drawn shapes, made by the first generator's construction.
  static VoiceShapes const* s_defaultDrawnShapes;
};

[[gnu::always_inline]] inline double MADSR::TremoloWave(double phase) const noexcept
{
  if (!TremoloShape)
    return 0.0;
  float const* table = TremoloShape->PeriodTable();
  // NextPhase keeps the phase in [0, 1) once it is there, so the fraction is rarely taken. The bits below those of
  // 1.0 are the phases in [+0, 1): one integer compare; −0 and the rest take the full test.
  double frac = phase;
  if (std::bit_cast<std::uint64_t>(phase) >= std::bit_cast<std::uint64_t>(1.0) && !(phase >= 0.0 && phase < 1.0))
      [[unlikely]]
  {
    frac = phase - std::floor(phase);
    // Stored rates are used as read: one far beyond any use runs the phase to infinity, which reads the start.
    if (!(frac >= 0.0 && frac < 1.0))
      frac = 0.0;
  }
  // The index from the double position (below 8192 as frac < 1), so the load need not wait for the float rounding;
  // the float position may round up to i + 1, which gives f = 1, the next entry. A 64-bit index addresses the
  // table with no widening; its value and so the result are the same.
  double const x = 8192.0 * frac;
  auto const i = static_cast<std::int64_t>(x);
  float const f = static_cast<float>(x) - static_cast<float>(i);
  float const* const at = table + i;
  return at[0] + (at[1] - at[0]) * f;
}

inline double MADSR::GetT(State& state, double dt) noexcept
{
  // A held note's block: the sustain value recorded at this position, the tremolo on it, nothing else moves; the
  // same operations as GetTMoving's.
  double const p = state.Position;
  if (p == state.HeldAt) [[likely]]
  {
    double e = state.SustainValue;
    if (!state.TremoloOn)
      return e;
    double const phase = state.TremoloPhase, amount = state.TremoloAmount;
    e -= state.TremoloDepth * amount * TremoloWave(phase);
    state.TremoloPhase = NextPhase(phase + state.PhaseIncrement * dt);
    // Once faded in the amount stays 1: without the store the next block's read need not wait on this one. A
    // step that is not below 0 leaves 1 as it is (a NaN step too, which the minimum below turns into 1).
    double const fade = state.FadeInIncrement * dt;
    if (!(amount == 1.0 && !(fade < 0.0))) [[unlikely]]
      state.TremoloAmount = std::min(1.0, amount + fade);
    return Floored(e);
  }
  return GetTMoving(state, dt);
}
