// Set-up of MAudioPlugin: the processing rate, the channel configuration, the oversampler, the limiter, the
// latency delays and the block sizes for the current host settings.

#include "audio/scratch/MTemp.h"
#include "audio/spectral/MSpectralAnalyzerSlot.h"
#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MCustomPluginData.h"
#include "plugin/MTunerViewLink.h"

#include <algorithm>
#include <cmath>

int MAudioPlugin::GetAmbisonicsChannels() const noexcept
{
  int order = SurroundSettings.AmbisonicsOrder;
  if (order < 0 || order > 7)
    order = 0;
  if (order == 7)
    return std::clamp(int(SurroundSettings.AmbisonicsCustomChannels), 1, 64);
  return AmbisonicsOrderChannels[order];
}

void MAudioPlugin::PostProcessFullChannels(int& channels)
{
  channels = std::max(channels, MinChannels);
}

void MAudioPlugin::UpdateMaxBlockSize()
{
  int size = std::max(HostMaxBlockSize, 1);
  int channels = BaseChannelCount;
  if (channels >= 32)
    size = std::min(size, 128);
  else if (channels >= 16)
    size = std::min(size, 256);
  else if (channels >= 8)
    size = std::min(size, 512);
  MaxBlockSize = size;
}

void MAudioPlugin::Setup()
{
  if (HostSampleRate < 1.0)
    return;
  try
  {
    MLockerT<1> busy(GetBusyLock());
    MLockerT<1> processing(GetProcessingLock());
    TailFlags.fetch_or(0x08, std::memory_order_relaxed);
    struct ClearInProgress
    {
      std::atomic<std::uint8_t>& Flags;
      ~ClearInProgress() { Flags.fetch_and(std::uint8_t(~0x08u), std::memory_order_relaxed); }
    } clear{TailFlags};
    Setup_Locked();
  }
  catch (MException const&)
  {
    // A lock that cannot be taken skips set-up.
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::Setup");
  }
}

void MAudioPlugin::Setup_Locked()
{
  try
  {
    UpdateOversamplingFactor();
    double rate = OversamplingFactor * HostSampleRate;

    synchronizer = &GetProcessingLock();
    transport = MMIDIState();
    transport.tempo = 120.0;
    transport.position = 0;
    transport.barStart = 0;
    transport.samplePosition = 0;
    sampleRate = rate;

    SampleRate = rate;
    SetupFlags |= 0x02;
    EditorEventPosition = int(rate * 0.02);
    PreviousBlockLength = 0;
    PreviousPosition = -1.0;

    // Channel configuration.
    int mode = (ChannelMode < MChannelMode::Surround || MaxChannels >= 3) ? int(ChannelMode) : 0;
    mode = std::clamp(mode, 0, MChannelMode::Count - 1);
    EffectiveChannelMode = mode;
    ModeChannels = MChannelMode::MaxChannels[mode];
    ProcessingChannels = std::min(MChannelMode::MaxProcessingChannels[mode], HostChannels);
    if (IsSubPlugin())
    {
      if (mode >= MChannelMode::Surround)
        ModeChannels = ProcessingChannels = HostChannels;
    }
    else
    {
      if (mode == MChannelMode::Ambisonics)
        ModeChannels = GetAmbisonicsChannels();
      else if (mode == MChannelMode::Surround)
        ModeChannels = 8;
      if (mode >= MChannelMode::Surround)
        ProcessingChannels = std::min(ModeChannels, HostChannels);
      ChannelsPerBus = HostChannels < 3 ? 2 : HostChannels;
    }
    EnabledChannels = ProcessingChannels;
    if (mode >= MChannelMode::Surround)
    {
      // The switch list has MaxChannels entries while the processing channels follow the host: channels beyond
      // the list count as enabled.
      auto& enabled = SurroundSettings.Enabled;
      ActiveChannels.SetCountZeroIfChanged(enabled.GetCount());
      for (int c = 0; c < enabled.GetCount(); ++c)
        ActiveChannels[c] = enabled[c];
      int count = 0;
      for (int c = 0; c < ProcessingChannels; ++c)
        if (IsSurroundChannelEnabled(c))
          ++count;
      if (count == 0)
      {
        if (enabled.GetCount() > 0)
          enabled[0] = ActiveChannels[0] = 1;
        count = 1;
      }
      EnabledChannels = count;
      ModeChannels = std::min(ModeChannels, count);
    }
    BaseChannelCount = std::min(ProcessingChannels, ModeChannels);
    if (!Parent)
      GetRootRecord().MidSide = MChannelMode::IsMS[mode] ? 1 : 0;

    CreateOversamplingProcessor(true);

    // Multi-parameters and modulators start from the state just set up; the modulators are primed once.
    UpdateAnyMultiParameterProcessing();
    UpdateAnyLFOProcessing();
    for (int i = 0; i < MultiParameters.GetCount(); ++i)
      MultiParameters.GetItem(i).Initialize();
    for (int i = 0; i < LFOs.GetCount(); ++i)
      LFOs.GetItem(i).Initialize();
    if (Arp)
      Arp->Initialize();
    for (int i = 0; i < LFOs.GetCount(); ++i)
      if (LFOs.GetItem(i).Enabled.GetState())
        LFOs.GetItem(i).Process(nullptr, 0, ProcessingChannels);
  }
  catch (MException const&)
  {
    return;
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::Setup_Locked");
    return;
  }

  LimiterActive = Limiter;
  if (LimiterActive)
  {
    LimiterA = 1.0;
    LimiterB = 0.0;
    LimiterAttack = 0.0;
    LimiterRelease = std::fabs(0.01 * HostSampleRate) >= 1e-10 ? std::exp(-100.0 / HostSampleRate) : 0.0;
    LimiterChannels.SetCountZeroIfChanged(std::max(ProcessingChannels, 0));
    for (int c = 0; c < LimiterChannels.GetCount(); ++c)
      LimiterChannels[c] = MLimiterChannel{};
  }

  try
  {
    ClearMIDI();
    SetupBasicPlugin();
    AnyChangeNotify();
    TakeChanged();
    InitLatencyDependentSubSystems();
    // The set-up has rebuilt what a pending latency report would, from the latency as it stands now. Left pending,
    // the request would rebuild at the main thread's next timer tick, ahead of the countdown of any later change:
    // the block at which that change's compensation starts would follow the clock instead of the blocks. A latency
    // its host has not been told yet keeps the request, which tells it.
    if (GetFull_Latency() == ReportedLatency)
      ClearDeferredLatencyReport();
    if (!Parent)
      PerformDetectSleepOnSilenceAvailable();
    SilenceCountdown = -100000000;
    TailFlags.fetch_or(1, std::memory_order_relaxed);
    InitializeCustomAnalyzers(false);
    TailFlags.fetch_and(std::uint8_t(~0x06u), std::memory_order_relaxed);
    HeldNoteCount = 0;
    LastNote = -1;
    SelectedChannel = -1;
    UpdateMaxBlockSize();
    // The scratch the processing chain holds per block, sized now so that blocks never allocate.
    UpdateScratchDemands();
    for (int i = 0; i < ScratchDemands.GetCount(); ++i)
      if (ScratchDemands[i].Count > 0)
        MTemp::Reserve(ScratchDemands[i].Bytes, ScratchDemands[i].Count);
    MAudioPluginBase::Setup_Locked();
    PublishProcessingLayout();
    if (TakeChanged())
      AnyChangeNotify();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::Setup_Locked");
  }
}

void MAudioPlugin::InitializeCustomAnalyzers(bool force)
{
  MCustomPluginData* data = CustomData;
  if (!data)
    return;
  MLockerT<1> locker(data->Lock);
  if (!force && !data->HasAnalyzers())
    return;
  for (int i = 0; i < MCustomPluginData::SlotCount; ++i)
  {
    if (MSpectralAnalyzerSlot* analyzer = data->Analyzers[i])
    {
      analyzer->SetSynchronizer(&GetProcessingLock());
      analyzer->Initialize(SampleRate, 0);
    }
    if (MPolyTunerViewWithProcessors* tuner = data->Tuners[i])
    {
      tuner->UpdateFrequencies();
      tuner->InitializeTuners(SampleRate);
    }
  }
}
