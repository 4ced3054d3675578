#pragma once

// MDynamicsProcessorFollower: the level follower of the dynamics family. It turns a block of power values (squared
// samples, summed or averaged over channels by the caller) into a level envelope in linear amplitude, in place:
//   1. a detector in the power domain: a moving-window or one-pole RMS, optionally with a decaying peak hold;
//   2. the square root, optionally followed by a true hold (the maximum over a sliding window);
//   3. a per-sample attack/release smoother, one of eight curves for each direction (two shaped by a user-drawn
//      curve), with a release time that may adapt to the level, an optional floor and an optional limit at 1.
//
// One follower holds the settings-derived coefficients; any number of per-channel (or per-voice) State records,
// owned by the caller, carry the running values.
//
// Threads: no locks. Initialize, InitializeState and ResetState run on the owner's set-up path under its processing
// lock, ProcessFollower on the audio thread. The custom curves keep a cursor in the follower, so the states of one
// follower are processed one after another on one thread.

#include "audio/dynamics/MRMS.h"
#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "kernel/strings/MString.h"

#include <cstdint>

class MXmlStore;

class MDynamicsProcessorFollower
{
public:
  struct State;

  /// The smoothing functions of the rising and the falling envelope.
  struct MAttackReleaseProcessor
  {
    /// The curve of one direction; settings `AttackMode` and `ReleaseMode`, stored by name.
    struct Mode
    {
      enum Enum : int
      {
        Slowest = 0, Slow = 1, Medium = 2, Fast = 3, Fastest = 4, Extreme = 5, Custom = 6, CustomLogarithmic = 7
      };
      static constexpr int Count = 8;
      /// What an empty or unknown name loads as, and what a value outside 0..7 runs as.
      static constexpr Enum Fallback = Fast;
      static char const* const Names[8];
      /// The value named by `text` (letters in any case, diacritics ignored), or -1 for an empty or unknown name:
      /// callers choose their fallback (the settings store loads Fallback). [any thread]
      static Enum ParseString(MStringT<60> const& text);
    };

    /// (state, previous envelope E, detector X, coefficient c, ln(X + 1e-15), running log envelope Λ) → new E.
    /// The logarithmic forms move Λ and return e^Λ. [audio thread] No allocation.
    using Function = double (*)(State& state, double e, double x, double c, double l, double& lambda);

    static double Logarithmic(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double Sqrt(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double Linear(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double Sqr(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double DistanceLinearAttack(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double DistanceSqrAttack(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double DistanceLinearRelease(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double DistanceSqrRelease(State&, double e, double x, double c, double l, double& lambda) noexcept;
    /// The custom forms read the owner's curves through state.owner and move their cursors.
    static double CustomAttack(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double CustomAttackLogarithmic(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double CustomRelease(State&, double e, double x, double c, double l, double& lambda) noexcept;
    static double CustomReleaseLogarithmic(State&, double e, double x, double c, double l, double& lambda) noexcept;
  };

  /// The rules that find the release coefficient.
  struct MReleaseTimeProcessor
  {
    /// Setting `ReleaseTimeMode`, stored by name.
    struct Mode
    {
      enum Enum : int
      {
        Manual = 0, Automatic = 1, AutomaticFast = 2, Linear1 = 3, Linear2 = 4, Opto = 5
      };
      static constexpr int Count = 6;
      /// What an empty or unknown name loads as, and what a value outside 0..5 runs as.
      static constexpr Enum Fallback = Manual;
      static char const* const Names[6];
      /// The value named by `text` (letters in any case, diacritics ignored), or -1 for an empty or unknown name:
      /// callers choose their fallback (the settings store loads Fallback). [any thread]
      static Enum ParseString(MStringT<60> const& text);
    };

    /// What the rule of a mode reads; Initialize fills it (times in seconds, or samples in the automatic modes).
    struct Params
    {
      double slope = 0.0;
      double span = 0.0;
      double minimum = 0.0;
      double maximum = 0.0;
      double threshold = 0.0;
      double sampleRate = 0.0;
    };

    /// (params, state, current release coefficient, new envelope) → the release coefficient from now on. Every
    /// rule but Manual recomputes only on every 16th call (state.updateCounter) and otherwise only counts the
    /// call, which the follower's fast smoothing counts itself. [audio thread] No allocation.
    using Function = double (*)(Params const& params, State& state, double coefficient, double level);

    static double Manual(Params const&, State&, double coefficient, double level) noexcept;
    static double AutomaticProportional(Params const&, State&, double coefficient, double level) noexcept;
    static double Automatic(Params const&, State&, double coefficient, double level) noexcept;
    static double Nonlinear(Params const&, State&, double coefficient, double level) noexcept;
    static double Linear(Params const&, State&, double coefficient, double level) noexcept;
    static double LinearWithThreshold0(Params const&, State&, double coefficient, double level) noexcept;
  };

  /// The follower's settings. Times in seconds, levels linear.
  struct Settings
  {
    double SampleRate = 44100.0; ///< set by the owner before Initialize; not stored
    double Attack = 0.001;
    double LevelFloor = 0.0;     ///< above 1e-5 the envelope never falls below it (and LimitLevel is off); not stored
    double Release = 0.01;       ///< also the longest release of the adaptive modes
    double ReleaseMin = 0.0;
    double AutoReleaseSpeed = 0.1;
    double Threshold = 0.3;      ///< what the adaptive release modes compare the envelope with
    double RMSLength = 0.0;      ///< 0: no RMS stage
    double PeakHold = 0.0;       ///< 0: no hold
    bool TrueRMS = true;         ///< moving window (true) or one-pole average
    bool TrueHold = true;        ///< sliding maximum (true) or decaying peak hold
    bool LimitLevel = false;
    int ReleaseTimeMode = MReleaseTimeProcessor::Mode::Manual;
    int AttackMode = MAttackReleaseProcessor::Mode::Fast;
    int ReleaseMode = MAttackReleaseProcessor::Mode::Fast;

    /// Every field but SampleRate to its default.
    void InitDefaults() noexcept;
    /// Saves or loads the stored fields. A missing "TrueHold" loads false although InitDefaults sets true: stored
    /// settings rely on that default, so saving writes the key whenever it is true. Numbers that are not finite
    /// load as their defaults.
    void Store(MXmlStore& store);
  };

  /// The running values of one channel or voice, owned by the caller.
  struct State
  {
    double detector = 0.0;        ///< detector stage, power domain
    double envelope = 0.0;        ///< last output, linear amplitude
    double lowestEnvelope = -1.0; ///< kept for owners' finish tests; −1 after ResetState
    double blockPeak = 0.0;       ///< largest output of the last block
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double releaseTime = 0.0;     ///< adaptive release time in samples
    /// The running log envelope where the last block left it, and the envelope it belongs to: a block that starts
    /// from that envelope goes on from it, so the result does not depend on how a signal is split into blocks.
    /// Any other envelope (set by an owner, or after a reset) starts from ln(envelope + 1e-15).
    double logEnvelope = 0.0;
    double logEnvelopeOf = -1.0;
    MRMS rms;
    MRunningMaximumT<float> hold;
    std::int8_t updateCounter = 0;
    MDynamicsProcessorFollower* owner = nullptr;

    /// Windows of one value, cleared; no owner.
    State();
    State(State const&) = delete;
    State& operator=(State const&) = delete;
  };

  /// Derived values zeroed (true RMS and true hold set), both curves flat at 1.
  MDynamicsProcessorFollower();
  virtual ~MDynamicsProcessorFollower() = default;
  MDynamicsProcessorFollower(MDynamicsProcessorFollower const&) = delete;
  MDynamicsProcessorFollower& operator=(MDynamicsProcessorFollower const&) = delete;

  /// Both custom curves to a flat line at 1 over 0..1 with values 0..4. [set-up] Allocates.
  void InitDefaults();
  /// Derives every coefficient from `settings`; touches no state. Modes outside their ranges run as their
  /// Fallback (a failed debug check). Rebuilds a custom curve's evaluator when a mode selects it. [set-up]
  void Initialize(Settings const& settings);
  /// Prepares one state after Initialize: coefficients, owner, window sizes (a window whose size is unchanged keeps
  /// its contents). [set-up] Allocates when a window grows.
  void InitializeState(State& state);
  /// Whether InitializeState(state) fits the state's window storage, so that it allocates nothing and may run on
  /// the audio thread. [any thread] No allocation.
  bool StateFits(State const& state) const noexcept;
  /// Clears one state's running values and windows; its coefficients become 0 (the output then follows the
  /// detector) until InitializeState. [set-up] No allocation.
  void ResetState(State& state) noexcept;
  /// Replaces `count` power values by the envelope, in place. After a block whose envelope or detector is not
  /// finite both restart from 0, so one NaN does not poison the state for good. [audio thread] No allocation.
  void ProcessFollower(State& state, float* samples, int count);
  /// ProcessFollower for an owner that reads only the block's last envelope value: the state ends as there and
  /// the value returned is what samples[count − 1] would hold; the other samples are left as scratch and blockPeak
  /// is not updated (the logarithmic fall skips its exponentials but the last). A count below 1 returns 0 and does
  /// nothing. [audio thread] No allocation.
  float ProcessFollowerLast(State& state, float* samples, int count);
  /// ProcessFollower with the envelope's natural logarithms for output: samples[i] = ln(envelope_i + 1e-15), where
  /// the envelope fell in the log domain its running logarithm (limited as the envelope is) rounded to float in
  /// place of the logarithm of its float, which a curve in the log domain then reads without going through the
  /// exponential and back. blockPeak is not updated. [audio thread] No allocation.
  void ProcessFollowerLogs(State& state, float* samples, int count);

  // Settings-derived values (Initialize).
  double sampleRate = 0.0;
  bool trueRms = true;
  bool rmsOff = false;
  double rmsLengthSamples = 0.0;
  double rmsInputGain = 0.0;
  double rmsFeedback = 0.0;
  bool trueHold = true;
  bool limitLevel = false;
  double holdDecay = 0.0;
  int holdSamples = 0;
  double attackCoefficient = 0.0;
  double levelFloor = 0.0;
  int releaseTimeMode = 0;
  double manualReleaseCoefficient = 0.0;
  // No parameters are made over the custom shapes' points, so nothing reads a shadow of them.
  MEnvelope CustomAttackShape{MEnvelope::NoShadow{}};
  MEnvelope CustomReleaseShape{MEnvelope::NoShadow{}};
  MEnvelopeComputer attackShapeComputer;
  MEnvelopeComputer releaseShapeComputer;
  MReleaseTimeProcessor::Params releaseTimeParams;
  MReleaseTimeProcessor::Function releaseTimeProcessor = &MReleaseTimeProcessor::Manual;
  /// The Linear rule with slope 0 gives one coefficient whatever the level: the logarithmic fall then takes it on
  /// the rule's calls (at the same samples, so the same bits) without forming the level and its exponentials.
  bool constantRelease = false;
  double constantReleaseCoefficient = 0.0;
  /// [0] while rising, [1] while falling (a tie counts as falling).
  MAttackReleaseProcessor::Function attackReleaseProcessors[2] = {&MAttackReleaseProcessor::Linear,
                                                                  &MAttackReleaseProcessor::Logarithmic};
  bool attackLogarithmic = false;
  bool releaseLogarithmic = false;

private:
  /// Smoothing of a block, each sample through its direction's function.
  double SmoothGeneral(State& state, float* x, int n);
  /// Smoothing of a block whose falling direction is Logarithmic and whose rising one is the linear-domain `Up`:
  /// the same steps, with the logarithms and exponentials of the falling samples in vector passes (results within
  /// a few units in the last place of the general form's). Returns the last envelope.
  /// With Output::Last only x[n − 1] is formed among the falling samples' outputs, with Output::Logs the outputs
  /// are logarithms (ProcessFollowerLogs). Rule: the release rule's kind.
  enum class Output
  {
    Envelopes,
    Last,
    Logs
  };
  enum class RuleKind
  {
    Manual,
    Constant,
    Adaptive
  };
  template<MAttackReleaseProcessor::Function Up, RuleKind Rule>
  double SmoothUpLogDown(State& state, float* x, int n, Output output);
  void Process(State& state, float* x, int n, Output output);
};
