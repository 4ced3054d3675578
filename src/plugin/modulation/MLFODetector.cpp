// The modulator's level detector (band-pass, mean square over the channels, threshold gate, pitch and transient
// modulation, follower, delay), which the "Envelope" mode maps to its value and the "MIDI Envelope" mode's audio
// trigger compares with its thresholds, and the "Envelope" mode itself. Everything runs on the audio thread inside
// Process, except InitializeDetector at set-up and after a detector time changed off the audio thread; a time changed
// on it is prepared by the next piece in the storage the detector has, or by the main thread when it needs more.

#include "plugin/modulation/MLFO.h"

#include "audio/kernels/MKernels.h"
#include "kernel/events/MRealtimeThread.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MPluginShared.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
  /// 10^(dB/20).
  double FromDecibels(double db) noexcept { return std::exp(db * 0.11512925464970228); }

  double Clamp01(double x) noexcept { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

  /// Channels band-passed in one call (a multiple of the four lanes the filters run on).
  constexpr int MaxDetectorChannels = 8;
}

void MPluginLFO::OnNeedFollowerInitialization(MOnNotifyParams&)
{
  if (MRealtimeThread::IsMarked() || !Dynamics || m_plugin->SampleRate < 1.0)
  {
    FollowerReinit = true;
    return;
  }
  MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
  InitializeDetector();
  FollowerReinit = false;
}

void MPluginLFO::OnNeedEnvelopeInitialization(MOnNotifyParams&)
{
  if (MRealtimeThread::IsMarked() || !Dynamics || m_plugin->SampleRate < 1.0)
  {
    EnvelopeReinit = true;
    return;
  }
  MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
  InitializeDetector();
  EnvelopeReinit = false;
}

void MPluginLFO::RequestOffAudioThread() noexcept
{
  // At most one notice waits at a time; the handler reads every request, so none is lost.
  MOnNotifyParams record;
  record.Sender = this;
  m_offAudioThread.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

void MPluginLFO::OnPrepareOffAudioThread(MOnNotifyParams&)
{
  if (MRealtimeThread::IsMarked() || m_plugin->SampleRate < 1.0)
    return;
  if (m_envelopeWanted.exchange(false, std::memory_order_acq_rel) && !m_envelopeRoom)
    PrepareEnvelope();
  if (!Dynamics)
  {
    if (m_detectorWanted.exchange(false, std::memory_order_acq_rel) && m_plugin->InputBuses > 0 && UsesDetector(Mode))
      MakeDetector();
    return;
  }
  if (m_pitchEngineWanted.exchange(false, std::memory_order_acq_rel))
    PreparePitchEngine();
  MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
  bool& wanted = Mode == MLFOMode::MIDIEnvelope ? EnvelopeReinit : FollowerReinit;
  if (!wanted)
    return;
  InitializeDetector();
  wanted = false;
}

void MPluginLFO::MakeDetector()
{
  auto made = std::make_unique<MLFODynamics>(*m_plugin);
  {
    MLockerT<1> lock(&m_plugin->GetProcessingLock(), true, 1);
    if (Dynamics)
      return;
    Dynamics = std::move(made);
    InitializeDetector();
    FollowerReinit = false;
    EnvelopeReinit = false;
  }
  // Planned outside the processing lock and handed to the next block.
  PreparePitchEngine();
}

void MPluginLFO::InitializeDetector()
{
  PrepareDetector(true);
}

bool MPluginLFO::PrepareDetectorInPlace()
{
  if (PrepareDetector(false))
    return true;
  RequestOffAudioThread();
  return false;
}

namespace
{
  /// Storage for a window of `need` values with room to spare: at least twice `have`, but never beyond what the
  /// setting's range can ask (`most`), so a sweep upward grows the storage a few times only.
  int Headroom(int need, int have, int most) noexcept
  {
    int const doubled = have < (1 << 29) ? 2 * have : have;
    return std::max(need, std::min(doubled, std::max(most, need)));
  }

  /// Whole samples of `seconds` at `rate`: 0 below one sample or when not finite, at most 10^9.
  int Samples(double seconds, double rate) noexcept
  {
    double const x = seconds * rate;
    return std::isfinite(x) && x >= 1.0 ? int(std::min(x, 1e9)) : 0;
  }
}

bool MPluginLFO::PrepareDetector(bool mayAllocate)
{
  if (m_plugin->InputBuses <= 0 || !Dynamics)
    return true;
  MLFODynamics& d = *Dynamics;
  double const rate = m_plugin->SampleRate >= 1.0 ? double(m_plugin->SampleRate) : 44100.0;
  MDynamicsProcessorFollower::Settings s = d.FollowerSettings;
  s.SampleRate = rate;
  bool const envelope = Mode == MLFOMode::MIDIEnvelope;
  MLFOTimeParameter const* rms = nullptr;
  MLFOTimeParameter const* hold = nullptr;
  if (envelope)
  {
    s.Attack = double(Envelope.Attack.GetProcessingValue());
    s.Release = double(Envelope.Release.GetProcessingValue());
    s.RMSLength = double(Envelope.RMSLength.GetProcessingValue());
    s.PeakHold = double(Envelope.Hold.GetProcessingValue());
    s.ReleaseTimeMode = Envelope.ReleaseTimeMode;
    rms = &Envelope.RMSLength;
    hold = &Envelope.Hold;
  }
  else
  {
    s.Attack = double(Follower.Attack.GetProcessingValue());
    s.Release = double(Follower.Release.GetProcessingValue());
    s.RMSLength = double(Follower.RMSLength.GetProcessingValue());
    s.PeakHold = double(Follower.Hold.GetProcessingValue());
    s.ReleaseTimeMode = Follower.ReleaseTimeMode;
    rms = &Follower.RMSLength;
    hold = &Follower.Hold;
  }
  int const delay = envelope ? 0 : Samples(double(Follower.Delay.GetProcessingValue()), rate);
  d.Follower.Initialize(s);
  if (mayAllocate)
  {
    // Growing windows and the delay get room to spare (at least twice what they had, within their ranges), so a
    // sweep upward on the audio thread asks the main thread a few times only.
    MDynamicsProcessorFollower::State& state = d.FollowerState;
    MDynamicsProcessorFollower const& follower = d.Follower;
    int const rmsNeed = follower.rmsOff || !follower.trueRms ? 0 : MRMS::WindowSizeFor(follower.rmsLengthSamples);
    if (rmsNeed > state.rms.GetCapacity())
      state.rms.Reserve(Headroom(rmsNeed, state.rms.GetCapacity(),
                                 MRMS::WindowSizeFor(double(rms->Value.RatioToValue(1.0)) * rate)));
    int const holdNeed = follower.trueHold ? follower.holdSamples + 1 : 0;
    if (holdNeed > state.hold.GetCapacity())
      state.hold.Reserve(Headroom(holdNeed, state.hold.GetCapacity(),
                                  Samples(double(hold->Value.RatioToValue(1.0)), rate) + 1));
    if (!d.Delay.SetCountKeepsStorage(delay) && delay > d.Delay.GetCount())
      d.Delay.Reserve(Headroom(delay, d.Delay.GetBufferCapacity(),
                               Samples(double(Follower.Delay.Value.RatioToValue(1.0)), rate)));
  }
  else if (!d.Follower.StateFits(d.FollowerState) || !d.Delay.SetCountKeepsStorage(delay))
  {
    // Back to the settings the state was prepared for.
    d.Follower.Initialize(d.PreparedSettings);
    return false;
  }
  d.FollowerSettings = s;
  d.PreparedSettings = s;
  d.Follower.InitializeState(d.FollowerState);
  d.Delay.SetCount(delay);
  d.Preprocessor.EnabledSideChain = true;
  d.Preprocessor.Initialize(rate);
  for (MDynamicsProcessorPreprocessor::State& state : d.PreprocessorStates)
    d.Preprocessor.InitializeState(state);
  return true;
}

// ---- Detector -----------------------------------------------------------------------------------------------------

float** MPluginLFO::DetectorInput(float** in, int n, int& detectorCount, int& channels) noexcept
{
  detectorCount = in ? n : 0;
  float** source = in;
  if (in && SideChain.GetState() && m_plugin->InputBuses == 2)
    source = in + std::max(0, int(m_plugin->ChannelsPerBus));
  MPluginShared& root = m_plugin->GetRootRecord();
  if (HasFeedbackChannels && FeedbackChannel > 0 && FeedbackChannel <= MPluginFeedbackState::ChannelCount &&
      root.Feedback)
  {
    MPluginFeedbackState::Channel& bus = root.Feedback->GetChannel(FeedbackChannel - 1);
    int const pending = std::max(0, int(bus.SampleCount));
    // Never more channels than the bus recorded, nor more than the detector has room for.
    int const rows = std::min({channels, int(bus.RecordedChannels), int(Dynamics->FeedbackRows.size())});
    for (int c = 0; c < rows; ++c)
      Dynamics->FeedbackRows[std::size_t(c)] = bus.GetRow(c);
    bus.SampleCount = 0;
    bus.RecordedChannels = 0;
    detectorCount = rows > 0 ? pending : 0;
    channels = rows;
    return Dynamics->FeedbackRows.data();
  }
  return source;
}

bool MPluginLFO::ProcessDetector(float** channels, int n, int count, bool direct, double bandPassMin,
                                 double bandPassMax, double q, bool maximize, LevelVisitor visit, void* context)
{
  if (n <= 0 || !channels || !Dynamics)
    return false;
  MLFODynamics& d = *Dynamics;
  // A bus without channels gives no level: the value stays.
  int c = std::min({count, int(d.Channels.size()), int(d.PreprocessorStates.size())});
  // A host may leave a bus's channels unset: the detector reads the channels before the first missing one.
  for (int k = 0; k < c; ++k)
    if (!channels[k])
      c = k;
  if (c <= 0)
    return false;
  MDynamicsProcessorPreprocessor& pre = d.Preprocessor;
  bool changed = false;
  auto update = [&changed](double& field, double value) {
    if (std::fabs(field - value) >= 1e-10)
    {
      field = value;
      changed = true;
    }
  };
  update(pre.SideChainMinF, bandPassMin);
  update(pre.SideChainMaxF, bandPassMax);
  update(pre.SideChainResonance, q);
  update(pre.SideChainMaxQ, q);
  if (changed)
  {
    pre.Initialize(m_plugin->SampleRate);
    for (int k = 0; k < c; ++k)
      pre.InitializeState(d.PreprocessorStates[std::size_t(k)]);
  }
  bool const filtered = pre.IsEnabled();
  int const capacity = int(d.Scratch.size());
  float* const level = d.Scratch.data();
  float** const rows = d.Channels.data();
  float low = 0.0f;
  float high = 0.0f;
  bool first = true;
  double const threshold = double(Follower.Threshold.GetProcessingValue());

  for (int at = 0; at < n; at += capacity)
  {
    int const length = std::min(capacity, n - at);
    for (int k = 0; k < c; ++k)
      rows[k] = channels[k] + at;
    if (filtered)
    {
      // The channels go through the band-pass together, into rows of the filtered stretch.
      MDynamicsProcessorPreprocessor::State* states[MaxDetectorChannels];
      float const* inputs[MaxDetectorChannels];
      for (int first = 0; first < c; first += MaxDetectorChannels)
      {
        int const group = std::min(MaxDetectorChannels, c - first);
        for (int k = 0; k < group; ++k)
        {
          states[k] = &d.PreprocessorStates[std::size_t(first + k)];
          inputs[k] = rows[first + k];
        }
        float* const out = d.Filtered.data() + std::size_t(first) * std::size_t(capacity);
        pre.ProcessRows(states, inputs, out, capacity, group, length, true);
        for (int k = 0; k < group; ++k)
          rows[first + k] = out + std::size_t(k) * std::size_t(capacity);
      }
    }
    if (direct)
    {
      for (int k = 0; k < c; ++k)
      {
        float lo = 0.0f;
        float hi = 0.0f;
        MPerformancePrimitives::MinMax(rows[k], length, &lo, &hi);
        low = first ? lo : std::min(low, lo);
        high = first ? hi : std::max(high, hi);
        first = false;
      }
      continue;
    }
    if (maximize)
    {
      MArray_SumSquares_FloatPtr(level, rows, c, length);
      for (int i = 0; i < length; ++i)
        level[i] = double(level[i]) >= threshold ? 1.0f : 0.0f;
      MVectorDSP::ScalarMultiply(level, float(1.0 / c), level, length);
    }
    else
      // The mean over the channels in the same pass: each sum times 1/C, rounded once, as a separate pass gives.
      MArray_SumSquaresAndMultiply_FloatPtr(level, rows, c, length, float(1.0 / c));
    float* input = channels[0] + at;
    bool const square = PerformLevelModulation(&input, length, level);
    if (!visit && d.Delay.GetRequested() < 1)
    {
      // Nothing reads the stretch but its last value (the delay is bypassed).
      float const last = d.Follower.ProcessFollowerLast(d.FollowerState, level, length);
      FollowerValue = double(square ? last * last : last);
      continue;
    }
    d.Follower.ProcessFollower(d.FollowerState, level, length);
    d.Delay.ProcessSamples(level, length);
    if (square)
      MVectorDSP::Square(level, level, length);
    if (visit)
      visit(context, level, length);
    FollowerValue = double(level[length - 1]);
  }
  if (direct)
    FollowerValue = 0.5 * (double(low) + double(high));
  return true;
}

bool MPluginLFO::PerformLevelModulation(float** channels, int n, float* level)
{
  double const p = double(PitchModulation.GetProcessingValue());
  if (std::fabs(p) >= 1e-10)
  {
    double const c = ProcessPitchDetector(channels, n, true);
    if (c >= 0.0)
    {
      if (std::fabs(p - 1.0) >= 1e-10)
      {
        // A geometric blend of the level and c², in the logarithmic domain.
        float const target = float(p * std::log(std::max(c * c, 1e-4)));
        MModulationOp_LogBlend_FloatPtr(level, nullptr, n, float(1.0 - p), 0.0f, target, 1e-4f);
      }
      else
        MVectorDSP::Fill(float(c * c), level, n);
    }
  }
  double const t = double(TransientModulation.GetProcessingValue());
  if (std::fabs(t) < 1e-10 || !Dynamics)
    return false;
  bool const blend = std::fabs(t - 1.0) >= 1e-10;
  float* out = blend ? Dynamics->TransientOut.data() : level;
  MTransientDetector& detector = Dynamics->Transients;
  switch (TransientMode)
  {
  case MLFOTransientMode::Basic:
    detector.ProcessSamples<1>(level, out, n, false);
    break;
  case MLFOTransientMode::EnhancedAttackOnly:
    detector.ProcessSamples<0>(level, out, n, true);
    break;
  case MLFOTransientMode::BasicAttackOnly:
    detector.ProcessSamples<0>(level, out, n, false);
    break;
  default:
    detector.ProcessSamples<1>(level, out, n, true);
    break;
  }
  // The geometric blend of the level and the detection, in the logarithmic domain.
  if (blend)
    MModulationOp_RatioBlend_FloatPtr(level, out, n, float(1.0 - t), 1e-4f);
  else
    MPerformancePrimitives::ThresholdLessThanInPlace(level, n, 1e-4f);
  return true;
}

void MPluginLFO::PushRepeated(MModulatorMeters& meters, int meter, float value, int count) noexcept
{
  float block[64];
  std::fill(block, block + 64, value);
  for (int at = 0; at < count; at += 64)
    meters.PushValues(meter, block, std::min(64, count - at));
}

// ---- Mode "Envelope" ----------------------------------------------------------------------------------------------

void MPluginLFO::ProcessFollowerMode(double position, float** channels, int n, int count)
{
  MLFOFollowerSettings& f = Follower;
  // The value of the previous piece: the follower lags one piece.
  double const m = Project(FollowerValue, f.Project, double(f.PhaseShift.GetProcessingValue()),
                           double(f.IntervalSize.GetProcessingValue()));
  double const k = double(f.LFOModulation.GetProcessingValue());
  // Without LFO modulation the shape (a likely cache miss each piece) is not read: m + 0·(lfo − m) is m unless m is
  // a zero, whose sign the product can change.
  if (k == 0.0 && m != 0.0)
    ModulatorValue = m;
  else
    ModulatorValue = m + k * (LookupShape(Signal.PeriodTable(), position) - m);
  if (FollowerReinit && PrepareDetectorInPlace())
    FollowerReinit = false;
  int const mode = f.FollowerMode;
  // Without samples for the detector the mapped value of the previous piece stays (it is not mapped again).
  if (!ProcessDetector(channels, n, count, mode == MLFOFollowerMode::Direct,
                       double(f.BandPassMin.GetProcessingValue()), double(f.BandPassMax.GetProcessingValue()),
                       double(f.BandPassQ.GetProcessingValue()), f.Maximize))
    return;
  MModulatorMeters& meters = f.Meters2 ? *f.Meters2 : MModulatorMeters::Idle();
  if (meters.IsActive())
  {
    if (meters.IsMeterVisible(0) || meters.IsTimeGraphVisible(0))
      PushRepeated(meters, 0, float(std::sqrt(std::max(0.0, FollowerValue))), n);
    if (meters.IsMeterVisible(1) || meters.IsTimeGraphVisible(1))
      PushRepeated(meters, 1, float(0.5 * ModulatorValue + 0.5), n);
    if (meters.IsTimeGraphVisible(0))
      meters.PushGraph(0, channels, n, std::min(1, count));
  }
  double const t = double(f.LevelMin.GetProcessingValue());
  double const u = std::max(t + 1.0, double(f.LevelMax.GetProcessingValue()));
  if (!(t == m_levelDecibels[0] && u == m_levelDecibels[1]))
  {
    m_levelDecibels[0] = t;
    m_levelDecibels[1] = u;
    m_levelAmplitudes[0] = FromDecibels(t);
    m_levelAmplitudes[1] = FromDecibels(u);
  }
  double const lo = m_levelAmplitudes[0];
  double const hi = m_levelAmplitudes[1];
  double const v = FollowerValue;
  switch (mode)
  {
  case MLFOFollowerMode::Linear:
    FollowerValue = Clamp01((v - lo) / (hi - lo));
    break;
  case MLFOFollowerMode::Squared:
    FollowerValue = std::sqrt(Clamp01((v - lo) / (hi - lo)));
    break;
  case MLFOFollowerMode::Logarithmic:
    FollowerValue = Clamp01((8.685889638065037 * std::log(std::max(lo, std::min(hi, v))) - t) / (u - t));
    break;
  case MLFOFollowerMode::Direct:
    FollowerValue = Clamp01((v + lo) / (hi + lo));
    break;
  default:
    break;
  }
}

double MPluginLFO::Project(double u, bool project, double phaseShift, double intervalSize) const noexcept
{
  if (project)
    return LookupShape(Signal.PeriodTable(), u * intervalSize + phaseShift);
  return std::clamp(2.0 * u - 1.0, -1.0, 1.0);
}
