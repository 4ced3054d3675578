// Oversampling, latency, bypass and panic of MAudioPlugin.

#include "kernel/threads/MRelaxed.h"
#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <algorithm>
#include <cmath>

// Turns the oversampling choice into a factor, prepares the resampler for it, and derives from
// both the latency told to the host and the lengths of the compensating delays. Two clocks run
// through the code: GetLatency counts samples at the oversampled rate, GetFull_Latency converts
// them to host samples and adds the resampler's own delay. ReportedLatency keeps the last full
// figure, which ReportLatencyNow compares to decide whether the host must hear again. Bypass
// switching and the panic reset sit beside this.
int MAudioPlugin::UpdateOversamplingFactor()
{
  int index = OversamplingNormal.Value.GetIndex();
  // Offline takes the higher of the two choices, so rendering never drops below the normal
  // quality: normal index 2 with offline index 1 stays at 2.
  if (IsOffline())
    index = std::max(index, int(OversamplingOffline.Value.GetIndex()));
  index = std::clamp(index, 0, MOversamplingFactor::Count - 1);
  OversamplingFactor = MOversamplingFactor::Values[index];
  return OversamplingFactor;
}

void MAudioPlugin::SetOversamplingFactor(int factor)
{
  int index = OversamplingIndexOfFactor(factor);
  auto& value = OversamplingNormal.Value;
  // Marked before the comparison, so the value counts as changed even when the index stays the
  // same; only a different index sends the notification.
  value.SetChanged(true);
  if (index == value.GetIndex())
  {
    value.EnsureRange();
    return;
  }
  value.SetIndex(index);
  value.EnsureRange();
  OversamplingNormal.NotifyChanged(1, 0, 1);
}

void MAudioPlugin::CreateOversamplingProcessor(bool initialize)
{
  if (OversamplingFactor <= 1)
  {
    // With no oversampling a queued MIDI event keeps its host offset: offset * 1 + 0.
    MRelaxedStore(SchedulingFactor, 1);
    MRelaxedStore(SchedulingOffset, 0);
    return;
  }
  if (!m_oversampling)
    m_oversampling = std::make_unique<MAudioOversampling>();
  if (!initialize)
    return;
  MLockerT<1> processing(GetProcessingLock());
  m_oversampling->Initialize(HostSampleRate, OversamplingFactor, HQOversampling.GetState() != 0);
  // MIDI is queued on the audio thread without the plug-in's locks, reading both.
  MRelaxedStore(SchedulingFactor, OversamplingFactor);
  // Shifts MIDI by half the resampler's latency, in oversampled samples. With factor 4 and latency
  // 10 the shift is 20, so an event at host offset 100 is queued at 100 * 4 + 20 = 420.
  MRelaxedStore(SchedulingOffset, OversamplingFactor * m_oversampling->GetLatency() / 2);
  // One state per bus and processing channel, counted for the larger side: 2 input buses, 1 output
  // bus and 2 channels need 4.
  int count = std::max(InputBuses, OutputBuses) * ProcessingChannels;
  count = std::max(count, 0);
  while (m_oversamplingStates.GetCount() > count)
    m_oversamplingStates.Delete(m_oversamplingStates.GetCount() - 1);
  while (m_oversamplingStates.GetCount() < count)
    m_oversamplingStates.Add(new MAudioOversampling::State());
  // Sized here for the largest host block, so the audio thread never grows them.
  for (int i = 0; i < count; ++i)
  {
    m_oversampling->Reserve(*m_oversamplingStates[i], std::max(HostMaxBlockSize, 1));
    m_oversampling->ClearState(*m_oversamplingStates[i]);
  }
}

int MAudioPlugin::GetFull_Latency()
{
  int factor = std::max(OversamplingFactor, 1);
  // Whole host samples only, the remainder is dropped: 101 oversampled samples at factor 4 count
  // as 25.
  int latency = GetLatency() / factor;
  if (factor >= 2)
  {
    // Made on demand, so the latency can be asked for before CreateOversamplingProcessor has run;
    // the first such call allocates.
    if (!m_oversampling)
      m_oversampling = std::make_unique<MAudioOversampling>();
    latency += m_oversampling->GetLatency();
  }
  return latency;
}

int MAudioPlugin::GetLatencyToReportToDAW()
{
  int full = GetFull_Latency();
  // Switching reporting off hides the latency from the host only; ReportedLatency and the internal
  // delays still use the full figure.
  return EnableLatencyReporting ? full : 0;
}

int MAudioPlugin::GetFull_TailSamples()
{
  int tail = GetTailSamples();
  // Any negative tail is passed on as -1, without scaling or the resampler's tail added.
  if (tail < 0)
    return -1;
  if (OversamplingFactor < 2)
    return tail;
  if (!m_oversampling)
    m_oversampling = std::make_unique<MAudioOversampling>();
  return (tail == 0 ? 0 : tail / OversamplingFactor) + m_oversampling->GetTailSize();
}

namespace
{
  void FillDelays(MList<MDelay<float>>& delays, int count, int length)
  {
    // Rebuilt from nothing, so audio held in the old delays is lost.
    delays.Clear();
    for (int i = 0; i < count; ++i)
    {
      auto* delay = new MDelay<float>();
      delays.Add(delay);
      delay->SetCountNoInterpolation(length);
      delay->Clear();
    }
  }
} // namespace

// Delays that use PlainLatency are sized in oversampled samples, those that use the full latency
// in host samples. ReportLatencyNow calls this with the busy and processing locks held, as the
// lists are replaced here.
void MAudioPlugin::InitLatencyDependentSubSystems()
{
  PlainLatency = GetLatency();
  int latency = GetFull_Latency();
  int inputs = InputBuses;
  int outputs = OutputBuses;
  int processing = ProcessingChannels;
  int host = HostChannels;
  if (latency != 0)
    FillDelays(UnprocessedChannelDelays, std::max(host - processing, 0) * std::min(inputs, outputs), latency);
  else
    UnprocessedChannelDelays.Clear();
  if (inputs > 0)
  {
    if (ModeChannels <= 1 && PlainLatency != 0)
      FillDelays(ChannelModeDelays, 1, PlainLatency);
    else if (EffectiveChannelMode >= MChannelMode::Surround && PlainLatency != 0 && EnabledChannels != processing)
      FillDelays(ChannelModeDelays, std::max(inputs, outputs) * processing, PlainLatency);
    else
      ChannelModeDelays.Clear();
  }
  if (AuditionDifference && PlainLatency != 0)
    FillDelays(AuditionDelays, std::max(inputs, outputs) * processing, PlainLatency);
  else
    AuditionDelays.Clear();
  if (latency > 0)
    FillDelays(DryDelays, std::min(inputs, outputs) * processing, latency);
  else
    DryDelays.Clear();
  AGCEnabled = AGC;
  if (AGCEnabled)
  {
    AutoGainControl.DelayLength = latency;
    AutoGainControl.Initialize(processing, HostSampleRate);
  }
}

void MAudioPlugin::SetupAndUpdateLatency()
{
  // Set-up comes first, since the latency read next depends on what it configures.
  Setup();
  ReportedLatency = GetFull_Latency();
  if (HostInterface)
    HostInterface->ReportLatency(GetLatencyToReportToDAW());
  DisableNeedReportLatency();
  if (HostInterface)
    HostInterface->LatencyReportRequest.store(1, std::memory_order_relaxed);
  if (IsSubPlugin())
  {
    MOnNotifyParams record;
    record.Sender = this;
    OnLatencyChange.ExecuteImmediately(record);
  }
}

bool MAudioPlugin::ReportLatencyNow(char update, char force)
{
  // A refused update leaves the pending report request standing, because DisableNeedReportLatency
  // is not reached.
  if (update && !UpdateLatencyCompensation())
    return false;
  int latency = GetFull_Latency();
  if (force || latency != ReportedLatency)
  {
    ReportedLatency = latency;
    if (HostInterface)
      HostInterface->ReportLatency(GetLatencyToReportToDAW());
    if (update)
    {
      // Busy lock before processing lock, the order Panic also uses; taking them the other way
      // round could deadlock.
      MLockerT<1> busy(GetBusyLock());
      MLockerT<1> processing(GetProcessingLock());
      InitLatencyDependentSubSystems();
    }
  }
  DisableNeedReportLatency();
  return true;
}

void MAudioPlugin::PerformDetectSleepOnSilenceAvailable()
{
  bool supported = (FeatureSwitches & SleepOnSilenceSupported) != 0;
  if (supported)
    FeatureSwitches |= SleepOnSilenceAvailable;
  else
    FeatureSwitches &= ~SleepOnSilenceAvailable;
  if (!supported)
  {
    Sleeping = 0;
    // Two seconds in host samples, 96000 at 48 kHz.
    SilenceCountdown = 2 * int(std::lround(HostSampleRate));
    TailFlags.fetch_and(std::uint8_t(~1u), std::memory_order_relaxed);
    StateByte.fetch_or(2, std::memory_order_relaxed);
  }
}

void MAudioPlugin::SetBypass(char on)
{
  char state = on > 0 ? 1 : 0;
  // An unchanged state ends here, so listeners hear only real switches.
  if (Bypass.GetState() == state)
    return;
  Bypass.SetState(state);
  MOnNotifyParams record;
  record.Sender = &Bypass;
  Bypass.OnEditedDeferred.ExecuteOnce(MEventProcessor::Global, record);
  if (Bypass.HasFlag(MParameter::MarkOwnerChanged))
    SetChanged();
  Bypass.OnProcessingChange.ExecuteImmediately(record);
}

void MAudioPlugin::Panic()
{
  {
    // Both locks stay held through the set-up and the latency report, so no other holder sees the
    // state half rebuilt.
    MLockerT<1> busy(GetBusyLock());
    MLockerT<1> processing(GetProcessingLock());
    Setup();
    ReportedLatency = GetFull_Latency();
    if (HostInterface)
      HostInterface->ReportLatency(GetLatencyToReportToDAW());
    DisableNeedReportLatency();
    SetBaseFlag(InterpolationResetRequest, true);
  }
}

void MAudioPlugin::OnChangeOversamplingFactor(MOnNotifyParams&)
{
  if (!IsOffline())
    SetupAndUpdateLatency();
}

void MAudioPlugin::OnChangeOversamplingFactorOffline(MOnNotifyParams&)
{
  // The offline choice does not enter the factor in real time, so a change then needs no set-up.
  if (IsOffline())
    SetupAndUpdateLatency();
}

void MAudioPlugin::OnLatencyChangeHandler(MOnNotifyParams& params)
{
  // A tagged change starts a quarter-second countdown, 12000 samples at 48 kHz, and each further
  // one restarts it; an untagged change sets it to zero.
  LatencyReportCountdown = params.Tag != 0 ? int(std::lround(HostSampleRate * 0.25)) : 0;
}

void MAudioPlugin::OnNotifyLatencyChange(MOnNotifyParams&)
{
  MOnNotifyParams record;
  record.Sender = this;
  OnLatencyChange.ExecuteImmediately(record);
}

void MAudioPlugin::OnNotifyLatencyChangeContinuous(MOnNotifyParams&)
{
  MOnNotifyParams record;
  record.Sender = this;
  // The tag marks a change still in motion, which OnLatencyChangeHandler answers with its
  // countdown.
  record.Tag = 1;
  OnLatencyChange.ExecuteImmediately(record);
}

bool MAudioPlugin::ProcessRClick(MListBox&)
{
  SetBypass(Bypass.GetState() ? 0 : 1);
  return true;
}
