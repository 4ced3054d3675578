#include "audio/dynamics/MDynamicsProcessorFollower.h"

#include "audio/kernels/MKernels.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/text/MRounding.h"
#include "platform/accelerate/MVectorDSP.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace
{
  constexpr double LogOffset = 1e-15;

  /// exp(−1/t), or 0 for |t| < 1e-10 (an immediate response instead of a division by zero).
  double OnePole(double samples) noexcept
  {
    return std::fabs(samples) >= 1e-10 ? std::exp(-1.0 / samples) : 0.0;
  }

  /// The shared step of the adaptive rules: true on every 16th call (the counter then restarts).
  bool TimeToUpdate(MDynamicsProcessorFollower::State& state) noexcept
  {
    if (++state.updateCounter < 16)
      return false;
    state.updateCounter = 0;
    return true;
  }

  /// The running log envelope a block starts from.
  double StartingLog(MDynamicsProcessorFollower::State const& state) noexcept
  {
    return state.logEnvelopeOf == state.envelope ? state.logEnvelope : std::log(state.envelope + LogOffset);
  }

  void KeepLog(MDynamicsProcessorFollower::State& state, double lambda, double envelope) noexcept
  {
    state.logEnvelope = lambda;
    state.logEnvelopeOf = envelope;
  }

  double TowardsInLog(double k, double l, double& lambda) noexcept
  {
    lambda = lambda + k * (l - lambda);
    return std::exp(lambda);
  }
}

// ---- Enumerations ------------------------------------------------------------------------------------------------

using MFollower = MDynamicsProcessorFollower;

char const* const MFollower::MAttackReleaseProcessor::Mode::Names[8] = {
    "Slowest", "Slow", "Medium", "Fast", "Fastest", "Extreme", "Custom", "Custom (logarithmic)"};

MFollower::MAttackReleaseProcessor::Mode::Enum MFollower::MAttackReleaseProcessor::Mode::ParseString(
    MStringT<60> const& text)
{
  return static_cast<Enum>(MKeywordIndexOf<Mode>(text));
}

char const* const MFollower::MReleaseTimeProcessor::Mode::Names[6] = {"Manual",   "Automatic", "Automatic fast",
                                                                       "Linear 1", "Linear 2",  "Opto"};

MFollower::MReleaseTimeProcessor::Mode::Enum MFollower::MReleaseTimeProcessor::Mode::ParseString(
    MStringT<60> const& text)
{
  return static_cast<Enum>(MKeywordIndexOf<Mode>(text));
}

// ---- Smoothing functions -----------------------------------------------------------------------------------------

double MFollower::MAttackReleaseProcessor::Logarithmic(State&, double, double, double c, double l,
                                                       double& lambda) noexcept
{
  lambda = l + (lambda - l) * c;
  return std::exp(lambda);
}

double MFollower::MAttackReleaseProcessor::Sqrt(State&, double e, double x, double c, double, double&) noexcept
{
  double const r = std::sqrt(x);
  double const v = r + (std::sqrt(e) - r) * c;
  return v * v;
}

double MFollower::MAttackReleaseProcessor::Linear(State&, double e, double x, double c, double, double&) noexcept
{
  return x + (e - x) * c;
}

double MFollower::MAttackReleaseProcessor::Sqr(State&, double e, double x, double c, double, double&) noexcept
{
  return std::sqrt(x * x + (e * e - x * x) * c);
}

double MFollower::MAttackReleaseProcessor::DistanceLinearAttack(State&, double e, double x, double c, double l,
                                                                double& lambda) noexcept
{
  return TowardsInLog(std::min((0.9 - e + x) * (1.0 - c), 1.0), l, lambda);
}

double MFollower::MAttackReleaseProcessor::DistanceSqrAttack(State&, double e, double x, double c, double l,
                                                             double& lambda) noexcept
{
  return TowardsInLog(std::min((1.0 - c) * (4.0 * (x - e) + 0.9), 1.0), l, lambda);
}

double MFollower::MAttackReleaseProcessor::DistanceLinearRelease(State&, double e, double x, double c, double l,
                                                                 double& lambda) noexcept
{
  return TowardsInLog(std::min((1.0 - c) * (e + 0.9 - x), 1.0), l, lambda);
}

double MFollower::MAttackReleaseProcessor::DistanceSqrRelease(State&, double e, double x, double c, double l,
                                                              double& lambda) noexcept
{
  double const a = std::max(2.1 * (e - x) + 0.7, 0.9);
  return TowardsInLog(std::min((1.0 - c) * a * a, 1.0), l, lambda);
}

namespace
{
  /// The share of the way a custom curve moves: the curve's value at the distance, squared, times 1 − c.
  double CustomStep(MEnvelopeComputer& curve, double distance, double c) noexcept
  {
    double const f = curve.GetTwoWay(distance);
    return std::min((f * f + 1e-10) * (1.0 - c), 1.0);
  }
}

double MFollower::MAttackReleaseProcessor::CustomAttack(State& state, double e, double x, double c, double,
                                                        double&) noexcept
{
  double const d = x - e;
  return e + CustomStep(state.owner->attackShapeComputer, d, c) * d;
}

double MFollower::MAttackReleaseProcessor::CustomAttackLogarithmic(State& state, double e, double x, double c,
                                                                   double l, double& lambda) noexcept
{
  return TowardsInLog(CustomStep(state.owner->attackShapeComputer, x - e, c), l, lambda);
}

double MFollower::MAttackReleaseProcessor::CustomRelease(State& state, double e, double x, double c, double,
                                                         double&) noexcept
{
  double const d = e - x;
  return e - CustomStep(state.owner->releaseShapeComputer, d, c) * d;
}

double MFollower::MAttackReleaseProcessor::CustomReleaseLogarithmic(State& state, double e, double x, double c,
                                                                    double l, double& lambda) noexcept
{
  return TowardsInLog(CustomStep(state.owner->releaseShapeComputer, e - x, c), l, lambda);
}

// ---- Release-time rules ------------------------------------------------------------------------------------------

double MFollower::MReleaseTimeProcessor::Manual(Params const&, State&, double coefficient, double) noexcept
{
  return coefficient;
}

double MFollower::MReleaseTimeProcessor::AutomaticProportional(Params const& p, State& state, double coefficient,
                                                               double level) noexcept
{
  if (!TimeToUpdate(state))
    return coefficient;
  double const distance = level - p.threshold;
  if (level > p.threshold)
    state.releaseTime = std::min(state.releaseTime + distance * p.span, p.maximum);
  else
    state.releaseTime = std::max(state.releaseTime + distance * p.slope, p.minimum);
  return OnePole(state.releaseTime);
}

double MFollower::MReleaseTimeProcessor::Automatic(Params const& p, State& state, double coefficient,
                                                   double level) noexcept
{
  if (!TimeToUpdate(state))
    return coefficient;
  if (level > p.threshold)
    state.releaseTime = std::min(state.releaseTime + p.span, p.maximum);
  else
    state.releaseTime = std::max(state.releaseTime + p.slope, p.minimum);
  return OnePole(state.releaseTime);
}

double MFollower::MReleaseTimeProcessor::Nonlinear(Params const& p, State& state, double coefficient,
                                                   double level) noexcept
{
  if (!TimeToUpdate(state))
    return coefficient;
  double const r = level > p.threshold ? std::sqrt((level - p.threshold) * p.slope) * p.span : 0.0;
  return OnePole((p.minimum + r) * p.sampleRate);
}

double MFollower::MReleaseTimeProcessor::Linear(Params const& p, State& state, double coefficient,
                                                double level) noexcept
{
  if (!TimeToUpdate(state))
    return coefficient;
  double const r = level > p.threshold ? std::min(level - p.threshold, 1.0) * p.slope : 0.0;
  return OnePole(std::max(p.minimum + r, 0.0001) * p.sampleRate);
}

double MFollower::MReleaseTimeProcessor::LinearWithThreshold0(Params const& p, State& state, double coefficient,
                                                              double level) noexcept
{
  if (!TimeToUpdate(state))
    return coefficient;
  return OnePole((std::min(level, 1.0) * p.slope + p.minimum) * p.sampleRate);
}

// ---- Settings ----------------------------------------------------------------------------------------------------

void MFollower::Settings::InitDefaults() noexcept
{
  double const sampleRate = SampleRate;
  *this = Settings();
  SampleRate = sampleRate;
}

void MFollower::Settings::Store(MXmlStore& store)
{
  store.Store("Attack", Attack, 0.001);
  store.Store("Release", Release, 0.01);
  store.Store("ReleaseMin", ReleaseMin, 0.0);
  store.Store("AutoReleaseSpeed", AutoReleaseSpeed, 0.1);
  store.Store("Threshold", Threshold, 0.3);
  store.Store("RMSLength", RMSLength, 0.0);
  store.Store("PeakHold", PeakHold, 0.0);
  if (store.IsLoading())
  {
    // Stored settings are outside input: a value that is not a number would keep every block's envelope broken.
    struct Field
    {
      double* value;
      double fallback;
    };
    Field const fields[] = {{&Attack, 0.001},  {&Release, 0.01},  {&ReleaseMin, 0.0}, {&AutoReleaseSpeed, 0.1},
                            {&Threshold, 0.3}, {&RMSLength, 0.0}, {&PeakHold, 0.0}};
    for (Field const& f : fields)
      if (!std::isfinite(*f.value))
        *f.value = f.fallback;
  }
  store.Store("TrueRMS", TrueRMS, true);
  store.Store("TrueHold", TrueHold, false);
  store.Store("LimitLevel", LimitLevel, false);
  // A mode outside its names is saved as its fallback's name rather than as an empty text.
  auto releaseTime = static_cast<MReleaseTimeProcessor::Mode::Enum>(
      ReleaseTimeMode >= 0 && ReleaseTimeMode < MReleaseTimeProcessor::Mode::Count
          ? ReleaseTimeMode
          : MReleaseTimeProcessor::Mode::Fallback);
  store.StoreEnum<MReleaseTimeProcessor::Mode>("ReleaseTimeMode", releaseTime, MReleaseTimeProcessor::Mode::Manual);
  ReleaseTimeMode = releaseTime;
  using ARMode = MAttackReleaseProcessor::Mode;
  auto attack = static_cast<ARMode::Enum>(AttackMode >= 0 && AttackMode < ARMode::Count ? AttackMode : ARMode::Fallback);
  store.StoreEnum<ARMode>("AttackMode", attack, ARMode::Fast);
  AttackMode = attack;
  auto release =
      static_cast<ARMode::Enum>(ReleaseMode >= 0 && ReleaseMode < ARMode::Count ? ReleaseMode : ARMode::Fallback);
  store.StoreEnum<ARMode>("ReleaseMode", release, ARMode::Fast);
  ReleaseMode = release;
}

// ---- State -------------------------------------------------------------------------------------------------------

MFollower::State::State()
{
  rms.SetWindowSize(1);
  hold.SetWindowSize(1, true);
  detector = envelope = blockPeak = attackCoefficient = releaseCoefficient = releaseTime = logEnvelope = 0.0;
  lowestEnvelope = logEnvelopeOf = -1.0;
  updateCounter = 0;
  rms.Reset();
  hold.Reset();
}

// ---- Follower ----------------------------------------------------------------------------------------------------

MFollower::MDynamicsProcessorFollower()
{
  InitDefaults();
}

void MFollower::InitDefaults()
{
  for (MEnvelope* curve : {&CustomAttackShape, &CustomReleaseShape})
  {
    curve->Points.Clear();
    curve->Bump();
    curve->SetRange(curve->MinX, curve->MaxX, 0.0, 4.0);
    curve->AddEnvelopePoints(1.0, 1.0);
  }
}

namespace
{
  using ARP = MFollower::MAttackReleaseProcessor;

  struct SmoothingChoice
  {
    ARP::Function function;
    bool logarithmic;
  };

  constexpr SmoothingChoice RisingFunctions[8] = {
      {&ARP::Logarithmic, true},          {&ARP::Sqrt, false},
      {&ARP::DistanceLinearAttack, true}, {&ARP::Linear, false},
      {&ARP::Sqr, false},                 {&ARP::DistanceSqrAttack, true},
      {&ARP::CustomAttack, false},        {&ARP::CustomAttackLogarithmic, true}};

  constexpr SmoothingChoice FallingFunctions[8] = {
      {&ARP::Sqr, false},                  {&ARP::Linear, false},
      {&ARP::Sqrt, false},                 {&ARP::Logarithmic, true},
      {&ARP::DistanceLinearRelease, true}, {&ARP::DistanceSqrRelease, true},
      {&ARP::CustomRelease, false},        {&ARP::CustomReleaseLogarithmic, true}};

  /// The mode, or the fallback (with a failed debug check) when it lies outside 0 .. count − 1: choosing no
  /// function would leave the block to a null or stale pointer.
  int ModeInRange(int mode, int count, int fallback, char const* what) noexcept
  {
    if (mode >= 0 && mode < count)
      return mode;
#if VH_DEBUG_CHECKS
    MDebugCheckFailed(what);
#else
    (void)what;
#endif
    return fallback;
  }
}

void MFollower::Initialize(Settings const& settings)
{
  double const sr = settings.SampleRate;
  sampleRate = sr;
  attackCoefficient = OnePole(settings.Attack * sr);
  levelFloor = settings.LevelFloor;

  double const m = std::max(std::max(settings.Attack, 0.001), settings.ReleaseMin);
  releaseTimeParams.minimum = m;
  releaseTimeParams.maximum = settings.Release;
  releaseTimeParams.threshold = settings.Threshold;
  releaseTimeParams.sampleRate = sr;

  rmsLengthSamples = settings.RMSLength * sr;
  trueRms = settings.TrueRMS;
  rmsOff = std::fabs(rmsLengthSamples) < 1e-10;
  if (!rmsOff && !settings.TrueRMS)
  {
    rmsFeedback = std::exp(-1.0 / rmsLengthSamples);
    rmsInputGain = 1.0 - rmsFeedback;
  }

  double const h = sr * settings.PeakHold;
  holdDecay = OnePole(h);
  // Bounded so that the window of holdSamples + 1 stays an int.
  holdSamples = h >= double(1 << 30) ? 1 << 30 : MRoundToInt32(h);
  trueHold = holdSamples >= 2 && settings.TrueHold;
  limitLevel = settings.LimitLevel;

  int const attackMode = ModeInRange(settings.AttackMode, MAttackReleaseProcessor::Mode::Count,
                                     MAttackReleaseProcessor::Mode::Fallback, "attack mode outside 0..7");
  int const releaseMode = ModeInRange(settings.ReleaseMode, MAttackReleaseProcessor::Mode::Count,
                                      MAttackReleaseProcessor::Mode::Fallback, "release mode outside 0..7");
  if (attackMode >= MAttackReleaseProcessor::Mode::Custom)
    attackShapeComputer.Initialize(CustomAttackShape, 0, 0);
  if (releaseMode >= MAttackReleaseProcessor::Mode::Custom)
    releaseShapeComputer.Initialize(CustomReleaseShape, 0, 0);
  attackReleaseProcessors[0] = RisingFunctions[attackMode].function;
  attackLogarithmic = RisingFunctions[attackMode].logarithmic;
  attackReleaseProcessors[1] = FallingFunctions[releaseMode].function;
  releaseLogarithmic = FallingFunctions[releaseMode].logarithmic;

  using RTMode = MReleaseTimeProcessor::Mode;
  releaseTimeMode = ModeInRange(settings.ReleaseTimeMode, RTMode::Count, RTMode::Fallback,
                                "release-time mode outside 0..5");
  MReleaseTimeProcessor::Params& p = releaseTimeParams;
  constantRelease = false;
  double const openRange = std::max(1.0 - settings.Threshold, 1e-10);
  bool const threshold0 = std::fabs(settings.Threshold) < 1e-10;
  switch (releaseTimeMode)
  {
  case RTMode::Manual:
    releaseTimeProcessor = &MReleaseTimeProcessor::Manual;
    manualReleaseCoefficient = OnePole(settings.Release * sr);
    break;
  case RTMode::Automatic:
  case RTMode::AutomaticFast:
    releaseTimeProcessor = releaseTimeMode == RTMode::Automatic ? &MReleaseTimeProcessor::AutomaticProportional
                                                                : &MReleaseTimeProcessor::Automatic;
    p.slope = -16.0 * settings.AutoReleaseSpeed;
    p.span = 16.0 * settings.AutoReleaseSpeed;
    p.minimum = m * sr;
    p.maximum = settings.Release * sr;
    break;
  case RTMode::Linear1:
    releaseTimeProcessor = &MReleaseTimeProcessor::Nonlinear;
    p.slope = 1.0 / openRange;
    p.span = std::max(0.0, settings.Release - m);
    break;
  case RTMode::Linear2:
    releaseTimeProcessor = threshold0 ? &MReleaseTimeProcessor::LinearWithThreshold0 : &MReleaseTimeProcessor::Linear;
    p.slope = (settings.Release - m) / openRange;
    break;
  case RTMode::Opto:
    releaseTimeProcessor = threshold0 ? &MReleaseTimeProcessor::LinearWithThreshold0 : &MReleaseTimeProcessor::Linear;
    p.slope = (m - settings.Release) / openRange;
    p.minimum = settings.Release;
    break;
  default:
    break;
  }
  // Linear's coefficient is OnePole(max(minimum + r·slope, 0.0001)·rate) with r in [0, 1]: a zero slope leaves
  // minimum + 0, the same value at every level (a NaN level gives r = 0 there too).
  if (releaseTimeProcessor == &MReleaseTimeProcessor::Linear && p.slope == 0.0)
  {
    constantRelease = true;
    constantReleaseCoefficient = OnePole(std::max(p.minimum + 0.0, 0.0001) * p.sampleRate);
  }
}

void MFollower::InitializeState(State& state)
{
  state.updateCounter = 0;
  state.owner = this;
  state.attackCoefficient = attackCoefficient;
  if (!rmsOff && trueRms)
    state.rms.SetWindowSize(rmsLengthSamples);
  if (trueHold)
    state.hold.SetWindowSize(holdSamples + 1, false);
  if (releaseTimeMode == MReleaseTimeProcessor::Mode::Automatic ||
      releaseTimeMode == MReleaseTimeProcessor::Mode::AutomaticFast)
    state.releaseTime = 0.0;
  if (releaseTimeMode == MReleaseTimeProcessor::Mode::Manual)
    state.releaseCoefficient = manualReleaseCoefficient;
}

bool MFollower::StateFits(State const& state) const noexcept
{
  if (!rmsOff && trueRms && MRMS::WindowSizeFor(rmsLengthSamples) > state.rms.GetCapacity())
    return false;
  return !trueHold || holdSamples + 1 <= state.hold.GetCapacity();
}

void MFollower::ResetState(State& state) noexcept
{
  state.detector = state.envelope = state.blockPeak = 0.0;
  state.attackCoefficient = state.releaseCoefficient = state.releaseTime = state.logEnvelope = 0.0;
  state.lowestEnvelope = state.logEnvelopeOf = -1.0;
  state.updateCounter = 0;
  state.rms.Reset();
  state.hold.Reset();
}

template<MFollower::MAttackReleaseProcessor::Function Up, MFollower::RuleKind Rule>
double MFollower::SmoothUpLogDown(State& state, float* x, int n, Output output)
{
  constexpr bool Manual = Rule == RuleKind::Manual;
  // The falling direction works on the running log envelope alone: while the envelope falls its direction test
  // compares logarithms, and its exponentials wait for one vector pass per chunk. The linear envelope is formed
  // once where the envelope turns to rise (and where an adaptive release rule reads it), the log envelope once
  // where it turns to fall. Each run of one direction is a loop of its own, so a sample's step carries no test of
  // the other direction's state; with the manual release rule the release coefficient stays in a register.
  constexpr int Chunk = 256;
  alignas(32) float logs[Chunk];
  alignas(32) double lambdas[Chunk];
  bool const floor = levelFloor > 0.00001;
  bool const clamp = limitLevel && !floor;
  double const logLow = floor ? std::log(levelFloor) : -HUGE_VAL;
  double const logHigh = clamp ? 0.0 : HUGE_VAL;
  auto const limited = [&](double v) {
    if (clamp)
      v = std::min(v, 1.0);
    if (floor)
      v = std::max(v, levelFloor);
    return v;
  };
  double const attack = state.attackCoefficient;
  double release = state.releaseCoefficient;
  double e = state.envelope;
  double lambda = StartingLog(state);
  double logLevel = lambda; // the limited envelope's logarithm while the envelope falls
  bool linear = true;       // e holds the envelope; otherwise lambda does
  bool lambdaFresh = true;  // lambda belongs to the envelope e
  bool turned = false;      // the envelope has just turned to fall
  // The rule's counter lives in a local: a store to the state's byte may alias any memory, which would make the
  // compiler reload values after each sample's count. The adaptive rule itself reads and writes the state's copy.
  int counter = state.updateCounter;
  // The adaptive rules act only on their every 16th call (the others count it): the level is formed then.
  auto const count = [&](auto level) {
    if constexpr (Rule == RuleKind::Adaptive)
    {
      if (counter >= 15)
      {
        state.updateCounter = std::int8_t(counter);
        state.releaseCoefficient =
            releaseTimeProcessor(releaseTimeParams, state, state.releaseCoefficient, level());
        release = state.releaseCoefficient;
        counter = state.updateCounter;
      }
      else
        ++counter;
    }
    else if constexpr (Rule == RuleKind::Constant)
    {
      (void)level;
      // The rule's own step: its 16th call restarts the counter and sets the coefficient.
      if (counter >= 15)
      {
        counter = 0;
        state.releaseCoefficient = release = constantReleaseCoefficient;
      }
      else
        ++counter;
    }
    else
      (void)level;
  };
  for (int at = 0; at < n; at += Chunk)
  {
    int const length = std::min(Chunk, n - at);
    float* const v = x + at;
    MFollower_OffsetLog_FloatPtr(v, logs, length, float(LogOffset));
    // l + (λ − l)·c with one product and one sum on the running chain; (1 − c)·l is formed aside.
    auto const fall = [&](int i, double l) {
      lambda = lambda * release + l * (1.0 - release);
      logLevel = std::min(std::max(lambda, logLow), logHigh);
      lambdas[i] = lambda;
      v[i] = -1.0f; // the exponential pass fills it
      count([&] { return limited(std::exp(lambda)); });
    };
    auto const rise = [&](int i, double target) {
      double const next = limited(Up(state, e, target, attack, 0.0, lambda));
      lambdas[i] = 0.0;
      v[i] = float(next);
      e = next;
      count([next] { return next; });
    };
    int i = 0;
    while (i < length)
    {
      if (linear)
      {
        if constexpr (Up == &ARP::Linear)
          if (!floor && !clamp)
          {
            // Two samples a step from an even index, as the fall does: e₂ = e·c² + ((1 − c)·x₀·c + (1 − c)·x₁),
            // e₁ = x₀ + (e − x₀)·c beside it. A second target that is not finite, or the first sample alone where
            // an adaptive rule acts, takes one step (so non-finite input gives what one step at a time gives).
            double const keep = 1.0 - attack;
            double const attack2 = attack * attack;
            while (i + 1 < length)
            {
              if ((i & 1) != 0 || (!Manual && counter >= 15))
              {
                double const target = v[i];
                if (e >= target)
                  break;
                rise(i, target);
                lambdaFresh = false;
                ++i;
                continue;
              }
              double const x0 = v[i];
              if (e >= x0)
                break;
              double const x1 = v[i + 1];
              double const e1 = x0 + (e - x0) * attack;
              lambdaFresh = false;
              lambdas[i] = 0.0;
              v[i] = float(e1);
              if (!(e1 < x1 && x1 <= DBL_MAX))
              {
                e = e1;
                count([e1] { return e1; });
                ++i;
                continue;
              }
              e = e * attack2 + (x0 * keep * attack + x1 * keep);
              lambdas[i + 1] = 0.0;
              v[i + 1] = float(e);
              if constexpr (!Manual)
                counter += 1; // sample i: no rule acts there
              count([next = e] { return next; });
              i += 2;
            }
          }
        for (; i < length; ++i)
        {
          double const target = v[i];
          if (e >= target)
            break;
          rise(i, target);
          lambdaFresh = false;
        }
        if (i == length)
          break;
        if (!lambdaFresh)
          lambda = std::log(e + LogOffset);
        lambdaFresh = true;
        linear = false;
        turned = true; // sample i falls without the log-domain test
      }
      else
      {
        // Two samples a step from an even index: λ₂ = λ·c² + ((1 − c)·l₀·c + (1 − c)·l₁) puts one product and one
        // sum on the running chain for both, λ₁ = λ·c + (1 − c)·l₀ is formed beside it for the first's test and
        // output. Pairs start at even indices of the call (the 256-sample chunks do not move them; calls of other
        // lengths pair other samples, within rounding); an odd start, an odd last sample and a sample where an
        // adaptive rule acts take one step.
        auto const single = [&]() {
          double const l = logs[i];
          if (!turned && !(logLevel >= l))
            return false;
          turned = false;
          fall(i, l);
          ++i;
          return true;
        };
        bool rises = false;
        while (i < length)
        {
          bool const alone = (i & 1) != 0 || i + 1 == length || (!Manual && counter >= 15);
          if (alone)
          {
            if (!single())
            {
              rises = true;
              break;
            }
            continue;
          }
          double const l0 = logs[i];
          if (!turned && !(logLevel >= l0))
          {
            rises = true;
            break;
          }
          turned = false;
          double const l1 = logs[i + 1];
          double const keep = 1.0 - release;
          double const a0 = l0 * keep;
          double const lambda1 = lambda * release + a0;
          double const level1 = std::min(std::max(lambda1, logLow), logHigh);
          lambdas[i] = lambda1;
          v[i] = -1.0f;
          if (!(level1 >= l1))
          {
            // Only the first sample falls.
            lambda = lambda1;
            logLevel = level1;
            count([&] { return limited(std::exp(lambda)); });
            ++i;
            rises = true;
            break;
          }
          lambda = lambda * (release * release) + (a0 * release + l1 * keep);
          logLevel = std::min(std::max(lambda, logLow), logHigh);
          lambdas[i + 1] = lambda;
          v[i + 1] = -1.0f;
          if constexpr (!Manual)
            counter += 1; // sample i: no rule acts there
          count([&] { return limited(std::exp(lambda)); });
          i += 2;
        }
        if (!rises)
          break;
        e = limited(std::exp(lambda));
        linear = true;
        rise(i, double(v[i]));
        lambdaFresh = false;
        ++i;
      }
    }
    float const low = floor ? float(levelFloor) : 0.0f;
    float const high = clamp ? 1.0f : HUGE_VALF;
    if (output == Output::Envelopes)
      MFollower_ExpMarked_FloatPtr(lambdas, v, length, low, high);
    else if (output == Output::Logs)
    {
      // The risen samples' logarithms from their floats (a fallen sample's mark read as 1 meanwhile, off the
      // logarithm's special path), the fallen ones' running logarithms as they are.
      // Selects without branches on whole arrays (the directions alternate), so that the loops take vector
      // compares and blends.
      for (int k = 0; k < length; ++k)
        logs[k] = v[k] < 0.0f ? 1.0f : v[k];
      MFollower_OffsetLog_FloatPtr(logs, logs, length, float(LogOffset));
      if (floor || clamp)
        for (int k = 0; k < length; ++k)
        {
          double const l = lambdas[k];
          double const raised = l < logLow ? logLow : l;
          lambdas[k] = logHigh < raised ? logHigh : raised;
        }
      for (int k = 0; k < length; ++k)
      {
        std::uint32_t const fell = 0u - std::uint32_t(v[k] < 0.0f);
        v[k] = std::bit_cast<float>((std::bit_cast<std::uint32_t>(float(lambdas[k])) & fell) |
                                    (std::bit_cast<std::uint32_t>(logs[k]) & ~fell));
      }
    }
    else if (at + length == n)
    {
      // The kernel works in groups of 4 (or 8) lanes from the start and the rest one by one: a call from the start
      // of the last sample's group of 8 forms it exactly as the whole chunk's call does.
      int const from = (length - 1) / 8 * 8;
      MFollower_ExpMarked_FloatPtr(lambdas + from, v + from, length - from, low, high);
    }
  }
  if constexpr (!Manual)
    state.updateCounter = std::int8_t(counter);
  if (!linear)
    e = limited(std::exp(lambda));
  if (!linear || lambdaFresh)
    KeepLog(state, lambda, e);
  return e;
}

double MFollower::SmoothGeneral(State& state, float* x, int n)
{
  // The logarithms are formed only for the samples of a direction that works in the log domain; the running log
  // envelope after a sample of the other direction only when such a sample needs it.
  bool const anyLog = attackLogarithmic || releaseLogarithmic;
  double lambda = anyLog ? StartingLog(state) : 0.0;
  bool lambdaStale = false;
  bool const floor = levelFloor > 0.00001;
  bool const clamp = limitLevel && !floor;
  bool const logDirection[2] = {attackLogarithmic, releaseLogarithmic};
  double e = state.envelope;
  for (int i = 0; i < n; ++i)
  {
    double const target = x[i];
    int const falling = e >= target ? 1 : 0;
    double const c = falling ? state.releaseCoefficient : state.attackCoefficient;
    bool const inLog = logDirection[falling];
    double l = 0.0;
    if (inLog)
    {
      l = double(std::log(x[i] + float(LogOffset)));
      if (lambdaStale)
        lambda = std::log(e + LogOffset);
      lambdaStale = false;
    }
    double next = attackReleaseProcessors[falling](state, e, target, c, l, lambda);
    if (clamp)
      next = std::min(next, 1.0);
    if (floor)
      next = std::max(next, levelFloor);
    lambdaStale = lambdaStale || (anyLog && !inLog);
    state.releaseCoefficient = releaseTimeProcessor(releaseTimeParams, state, state.releaseCoefficient, next);
    x[i] = float(next);
    e = next;
  }
  if (anyLog && !lambdaStale)
    KeepLog(state, lambda, e);
  return e;
}

void MFollower::ProcessFollower(State& state, float* x, int n)
{
  Process(state, x, n, Output::Envelopes);
}

float MFollower::ProcessFollowerLast(State& state, float* x, int n)
{
  if (n <= 0)
    return 0.0f;
  Process(state, x, n, Output::Last);
  return x[n - 1];
}

void MFollower::ProcessFollowerLogs(State& state, float* x, int n)
{
  Process(state, x, n, Output::Logs);
}

void MFollower::Process(State& state, float* x, int n, Output output)
{
  if (n <= 0)
    return;

  // 1. Detector, power domain.
  bool const decayingHold = holdSamples >= 1 && !trueHold;
  double detector = state.detector;
  if (rmsOff)
  {
    if (decayingHold)
      for (int i = 0; i < n; ++i)
      {
        detector = std::max(detector * holdDecay, double(x[i]));
        x[i] = float(detector);
      }
  }
  else if (decayingHold)
  {
    if (trueRms)
    {
      double const windowLength = state.rms.GetWindowSize();
      for (int i = 0; i < n; ++i)
      {
        double const q = state.rms.PushOne(x[i]) / windowLength;
        detector = std::max(std::max(detector * holdDecay, 0.0), q);
        x[i] = float(detector);
      }
    }
    else
    {
      MVectorDSP::ScalarMultiply(x, float(rmsInputGain), x, n);
      for (int i = 0; i < n; ++i)
      {
        detector = std::max(detector * holdDecay, rmsFeedback * detector + double(x[i]));
        x[i] = float(detector);
      }
    }
  }
  else if (trueRms)
    // The window's averages and their roots (step 2) in one pass.
    state.rms.ProcessSamplesRoot(x, x, n);
  else
    detector = MFilterOrder1ProcessSamplesPtr(x, x, n, rmsInputGain, rmsFeedback, detector);
  state.detector = detector;

  // 2. Amplitude, 3. true hold.
  if (rmsOff || decayingHold || !trueRms)
    MVectorDSP::SquareRoot(x, x, n);
  if (trueHold)
    for (int i = 0; i < n; ++i)
      x[i] = state.hold.Process(x[i]);

  // 4. to 6. Per-sample smoothing.
  using ARP = MAttackReleaseProcessor;
  MAttackReleaseProcessor::Function const up = attackReleaseProcessors[0];
  auto const general = [&] {
    double const last = SmoothGeneral(state, x, n);
    if (output == Output::Logs)
      MFollower_OffsetLog_FloatPtr(x, x, n, float(LogOffset));
    return last;
  };
  // The logarithmic fall with a known rise, the manual release rule chosen at compile time too.
  auto const logDown = [&](auto rule) {
    constexpr RuleKind Rule = decltype(rule)::value;
    if (up == &ARP::Linear)
      return SmoothUpLogDown<&ARP::Linear, Rule>(state, x, n, output);
    if (up == &ARP::Sqrt)
      return SmoothUpLogDown<&ARP::Sqrt, Rule>(state, x, n, output);
    if (up == &ARP::Sqr)
      return SmoothUpLogDown<&ARP::Sqr, Rule>(state, x, n, output);
    return general();
  };
  double e = 0.0;
  if (attackReleaseProcessors[1] != &ARP::Logarithmic)
    e = general();
  else if (releaseTimeProcessor == &MReleaseTimeProcessor::Manual)
    e = logDown(std::integral_constant<RuleKind, RuleKind::Manual>{});
  else if (constantRelease)
    e = logDown(std::integral_constant<RuleKind, RuleKind::Constant>{});
  else
    e = logDown(std::integral_constant<RuleKind, RuleKind::Adaptive>{});
  state.envelope = e;
  if (output == Output::Envelopes)
    state.blockPeak = MVectorDSP::Maximum(x, n);

  // Every sample builds on the last, so one NaN or infinity would keep the envelope (and the gains made from it)
  // broken for good: the next block starts again from silence, its windows too (a value still inside the RMS or
  // hold window would break the next block's first samples again).
  if (!std::isfinite(state.envelope) || !std::isfinite(state.detector))
  {
    state.envelope = 0.0;
    state.detector = 0.0;
    state.logEnvelopeOf = -1.0;
    state.rms.Reset();
    state.hold.Reset();
  }
}
