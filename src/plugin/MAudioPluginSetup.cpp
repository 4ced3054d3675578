#include "plugin/MAudioPlugin.h"

#include "audio/MTemp.h"
#include "kernel/MException.h"
#include "plugin/MAudioPluginInterface.h"

#include <algorithm>
#include <cmath>

void MAudioPlugin::Setup()
{
  if (HostSampleRate < 1.0)
    return;
  try
  {
    MLockerT<1> busy(GetBusyLock(), true, 1);
    MLockerT<1> processing(GetProcessingLock(), true, 1);
    Setup_Locked();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::Setup");
  }
}

void MAudioPlugin::Setup_Locked()
{
  int const factor = std::max(1, int(OversamplingFactor));
  SampleRate = HostSampleRate * factor;
  sampleRate = SampleRate;
  CurrentBlockLength = 0;
  PreviousPosition = -1.0;

  int const host = std::max(0, int(HostChannels));
  int mode = (ChannelMode < MChannelMode::Surround || MaxChannels >= 3) && MChannelMode::IsValid(ChannelMode)
                 ? int(ChannelMode)
                 : 0;
  EffectiveChannelMode = mode;
  ModeChannels = MChannelMode::MaxChannels[mode];
  ProcessingChannels = std::min(MChannelMode::MaxProcessingChannels[mode], host);
  if (mode >= MChannelMode::Surround)
  {
    if (Parent)
      ModeChannels = ProcessingChannels = host;
    else
      ProcessingChannels = std::min(int(ModeChannels), host);
    if (SurroundEnabled.GetCount() < MaxChannels)
    {
      int const old = SurroundEnabled.GetCount();
      SurroundEnabled.SetCountZeroIfChanged(MaxChannels);
      for (int c = old; c < MaxChannels; ++c)
        SurroundEnabled[c] = 1;
    }
    if (SurroundGains.GetCount() < MaxChannels)
    {
      int const old = SurroundGains.GetCount();
      SurroundGains.SetCountZeroIfChanged(MaxChannels);
      for (int c = old; c < MaxChannels; ++c)
        SurroundGains[c] = 1.0;
    }
    int enabled = 0;
    for (int c = 0; c < ProcessingChannels; ++c)
      if (c >= SurroundEnabled.GetCount() || SurroundEnabled[c])
        ++enabled;
    if (enabled == 0 && SurroundEnabled.GetCount() > 0)
    {
      SurroundEnabled[0] = 1;
      enabled = 1;
    }
    EnabledChannelCount = enabled;
    ModeChannels = std::min(int(ModeChannels), enabled);
  }
  else
    EnabledChannelCount = ProcessingChannels;
  if (!Parent)
    ChannelsPerBus = std::max(2, host);
  BaseChannelCount = std::min(int(ProcessingChannels), int(ModeChannels));
  if (!Parent)
    GetRootRecord().MidSide = MChannelMode::IsMS[mode] ? 1 : 0;

  if (factor >= 2)
  {
    if (!Oversampler)
      Oversampler = std::make_unique<MAudioOversampling>();
    Oversampler->Initialize(HostSampleRate, factor, false);
    int const states = std::max(InputBuses, OutputBuses) * std::max(0, int(ProcessingChannels));
    OversamplingStates.SetCount(states, true);
    for (int k = 0; k < states; ++k)
    {
      Oversampler->Reserve(OversamplingStates.GetItem(k), HostMaxBlockSize);
      Oversampler->ClearState(OversamplingStates.GetItem(k));
    }
  }
  else
  {
    Oversampler.reset();
    OversamplingStates.Clear();
  }

  LimiterActive = Limiter;
  if (Limiter)
  {
    LimiterA = 1.0;
    LimiterB = 0.0;
    LimiterAttack = 0.0;
    LimiterRelease = std::fabs(0.01 * HostSampleRate) >= 1e-10 ? std::exp(-100.0 / HostSampleRate) : 0.0;
    LimiterState.SetCountZeroIfChanged(0);
    LimiterState.SetCountZeroIfChanged(2 * std::max(0, int(ProcessingChannels)));
  }

  MIDIQueue.Clear(false, false);
  InitLatencyDependentSubSystems();
  if (!Parent)
  {
    if (!HasFeatureSwitch(SleepOnSilenceSupported))
    {
      FeatureSwitches &= ~SleepOnSilenceAvailable;
      Sleeping = 0;
      SilenceCountdown = 2 * int(std::lround(HostSampleRate));
      TailStage = false;
    }
    else
      FeatureSwitches |= SleepOnSilenceAvailable;
  }
  SilenceCountdown = -100000000;
  TailStage = true;
  UpdateMaxBlockSize();
  ReserveProcessingScratch(HostMaxBlockSize);
  if (HostInterface)
    HostInterface->ReserveScratch(HostMaxBlockSize);
  MAudioPluginBase::Setup_Locked();
  transport.tempo = 120.0;
}

int MAudioPlugin::GetFullLatency()
{
  int const factor = std::max(1, int(OversamplingFactor));
  int latency = GetLatency() / factor;
  if (Oversampler && factor >= 2)
    latency += Oversampler->GetLatency();
  return latency;
}

void MAudioPlugin::InitLatencyDependentSubSystems()
{
  PlainLatency = GetLatency();
  int const l = GetFullLatency();
  FullLatency = l;
  int const in = std::max(0, int(InputBuses));
  int const out = std::max(0, int(OutputBuses));
  int const c = std::max(0, int(ProcessingChannels));
  int const h = std::max(0, int(HostChannels));
  auto size = [](MList<MDelay<float>, 0>& list, int count, int length) {
    list.SetCount(count, true);
    for (int i = 0; i < list.GetCount(); ++i)
    {
      list.GetItem(i).SetCountNoInterpolation(length);
      list.GetItem(i).Clear();
    }
  };
  size(UnprocessedChannelDelays, l != 0 ? std::max(0, h - c) * std::min(in, out) : 0, l);
  if (in > 0)
  {
    if (ModeChannels <= 1 && PlainLatency != 0)
      size(ChannelModeDelays, 1, PlainLatency);
    else if (EffectiveChannelMode >= MChannelMode::Surround && PlainLatency != 0 && EnabledChannelCount != c)
      size(ChannelModeDelays, std::max(in, out) * c, PlainLatency);
    else
      size(ChannelModeDelays, 0, 0);
  }
  size(AuditionDelays, AuditionDifference && PlainLatency != 0 ? std::max(in, out) * c : 0, PlainLatency);
  size(DryDelays, l > 0 ? std::min(in, out) * c : 0, l);
}

void MAudioPlugin::UpdateMaxBlockSize()
{
  int m = std::max(1, int(HostMaxBlockSize));
  int const channels = BaseChannelCount;
  if (channels >= 32)
    m = std::min(m, 128);
  else if (channels >= 16)
    m = std::min(m, 256);
  else if (channels >= 8)
    m = std::min(m, 512);
  MaxBlockSize = m;
}

void MAudioPlugin::ReserveProcessingScratch(int samples)
{
  int const factor = std::max(1, int(OversamplingFactor));
  int const b = std::max(0, int(ProcessingChannels));
  int const n = std::max(1, samples);
  // Held at once per block: the private input copy (all processed inputs) and the stereo copy of the first bus.
  MTemp::Reserve(int(sizeof(float)) * n * std::max(1, b) * std::max(1, int(InputBuses)), 1);
  MTemp::Reserve(int(sizeof(float)) * 2 * n * factor, 1);
  if (AuditionDifference)
    AuditionScratch.SetCountZeroIfChanged(std::max(AuditionScratch.GetCount(), n * factor));
}
