#include "plugin/MAudioPlugin.h"
#include "plugin/MCustomPluginData.h"

#include "audio/scratch/MTemp.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "platform/clock/MPlatformClock.h"
#include "audio/spectral/MSpectralAnalyzerSlot.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MTunerViewLink.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

namespace
{
  int ProcessedSlots(MAudioPlugin const& p) noexcept
  {
    return std::clamp(int(p.ProcessingChannels), 0, std::max(0, int(p.ChannelsPerBus)));
  }

  // Nulls the first `count` of an array of MaxPointerSlots pointers. The first 16 are cleared by eight 16-byte
  // stores written out: a fill of them, constant or not, compiles to a string instruction whose start-up costs more
  // than a small module's block (a grid runs this for every module).
  void ClearSlots(float** slots, int count) noexcept
  {
    constexpr int Quick = 16;
    static_assert(MAudioPlugin::MaxPointerSlots >= Quick && sizeof(float*) == 8);
    using Pair = unsigned long long __attribute__((vector_size(16)));
    Pair const zero = {0, 0};
    auto* bytes = reinterpret_cast<unsigned char*>(slots);
    std::memcpy(bytes, &zero, 16);
    std::memcpy(bytes + 16, &zero, 16);
    std::memcpy(bytes + 32, &zero, 16);
    std::memcpy(bytes + 48, &zero, 16);
    std::memcpy(bytes + 64, &zero, 16);
    std::memcpy(bytes + 80, &zero, 16);
    std::memcpy(bytes + 96, &zero, 16);
    std::memcpy(bytes + 112, &zero, 16);
    if (count > Quick)
      std::fill(slots + Quick, slots + count, nullptr);
  }

  bool SwapsChannels(int mode) noexcept
  {
    return mode == MChannelMode::Right || mode == MChannelMode::Stereo || mode == MChannelMode::RightZeroLeft ||
           mode == MChannelMode::StereoZeroMono;
  }

  void ClearChannel(float* x, int n) noexcept
  {
    if (x)
      std::memset(x, 0, sizeof(float) * std::size_t(n));
  }
} // namespace

void MAudioPlugin::StereoModeIn(float** in, float** out, int n, int mode)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  for (int bus = 0; in && bus < InputBuses; ++bus)
  {
    float** ch = in + bus * slots;
    if (!ch[0] || !ch[1])
      continue;
    if (MChannelMode::IsMS[mode])
      MArray_LRtoMS_FloatPtr(ch[0], ch[1], ch[0], ch[1], n);
    if (SwapsChannels(mode))
      std::swap(ch[0], ch[1]);
    if (mode == MChannelMode::LeftRightNegative)
      MArray_NegI_FloatPtr(ch[1], n);
    if (mode == MChannelMode::LeftZeroRight || mode == MChannelMode::RightZeroLeft)
      ClearChannel(ch[1], n);
  }
  if (SwapsChannels(mode))
    for (int bus = 0; bus < OutputBuses; ++bus)
      std::swap(out[bus * slots], out[bus * slots + 1]);
}

void MAudioPlugin::StereoModeOut(float** in, float** out, int n, int mode)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  bool const passes = mode != MChannelMode::MonoStereo && mode != MChannelMode::LeftRightNegative &&
                      mode != MChannelMode::MonoZeroStereo && mode != MChannelMode::StereoZeroMono;
  bool const clears = mode == MChannelMode::MonoZeroStereo || mode == MChannelMode::StereoZeroMono;
  for (int bus = 0; bus < OutputBuses; ++bus)
  {
    float** o = out + bus * slots;
    float** i = in && bus < InputBuses ? in + bus * slots : nullptr;
    if (passes)
    {
      if (i && i[1])
      {
        if (ChannelModeDelays.GetCount() > 0)
          ChannelModeDelays.GetItem(0).ProcessSamples(i[1], o[1], n);
        else if (i[1] != o[1])
          std::memmove(o[1], i[1], sizeof(float) * std::size_t(n));
      }
      else
        ClearChannel(o[1], n);
    }
    if (clears)
      ClearChannel(o[1], n);
    if (mode != MChannelMode::MonoStereo && mode != MChannelMode::LeftRightNegative && o[1])
      ProcessBypassed(o[1], n, 1);
    if (SwapsChannels(mode))
    {
      std::swap(o[0], o[1]);
      if (i)
        std::swap(i[0], i[1]);
    }
    if (MChannelMode::IsMS[mode] && o[0] && o[1])
      MArray_MStoLR_FloatPtr(o[0], o[1], o[0], o[1], n);
  }
}

void MAudioPlugin::Full_Process_StereoMode(float** in, float** out, int n, int mode)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const inBuses = in ? std::max(0, int(InputBuses)) : 0;
  int const outBuses = std::max(0, int(OutputBuses));
  // Own pointer arrays: a stereo mode swaps and redirects pointers, and the caller's arrays (a grid keeps its across
  // blocks) must come back as given. Only the slots of the layout's buses are ever read, so only they are filled
  // (clearing all 512 cost more than a small module's block).
  int const usedSlots = std::min(int(MaxPointerSlots), slots * std::max(inBuses, outBuses));
  float* inArray[MaxPointerSlots];
  float* outArray[MaxPointerSlots];
  ClearSlots(inArray, usedSlots);
  ClearSlots(outArray, usedSlots);
  if (in)
    std::copy(in, in + std::size_t(slots) * std::size_t(inBuses), inArray);
  std::copy(out, out + std::size_t(slots) * std::size_t(outBuses), outArray);
  in = in ? inArray : nullptr;
  out = outArray;

  std::optional<MTemp> copy;
  if (in && inBuses > 0 && mode >= 3)
  {
    // Every bus is converted in place: keep the caller's samples for the audition and the dry paths (set-up
    // reserves two channels per input bus).
    copy.emplace(int(sizeof(float)) * 2 * n * inBuses);
    float* data = copy->Take<float>(2 * n * inBuses);
    for (int bus = 0; bus < inBuses; ++bus)
    {
      float** ch = in + bus * slots;
      if (!ch[0] || !ch[1])
        continue;
      float* pair = data + std::size_t(2) * std::size_t(n) * std::size_t(bus);
      std::memcpy(pair, ch[0], sizeof(float) * std::size_t(n));
      std::memcpy(pair + n, ch[1], sizeof(float) * std::size_t(n));
      ch[0] = pair;
      ch[1] = pair + n;
    }
  }

  PreProcessAudio(in, out, n);
  StereoModeIn(in, out, n, mode);
  Full_Process_Pieces(in, out, n);
  StereoModeOut(in, out, n, mode);
}

void MAudioPlugin::Full_Process_Packed(float** in, float** out, int n)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  int const inBuses = in ? std::max(0, int(InputBuses)) : 0;
  int const outBuses = std::max(0, int(OutputBuses));
  int const usedSlots = std::min(int(MaxPointerSlots), slots * std::max(inBuses, outBuses));
  PreProcessAudio(in, out, n);

  // The enabled channels of each bus move to its first slots; the others pass their input.
  float* packedIn[MaxPointerSlots];
  float* packedOut[MaxPointerSlots];
  ClearSlots(packedIn, usedSlots);
  ClearSlots(packedOut, usedSlots);
  for (int bus = 0; bus < std::max(inBuses, outBuses); ++bus)
  {
    int packed = 0;
    for (int c = 0; c < b; ++c)
    {
      bool const enabled = c < ActiveChannels.GetCount() ? ActiveChannels[c] != 0 : true;
      if (enabled)
      {
        if (bus < inBuses)
          packedIn[bus * slots + packed] = in[bus * slots + c];
        if (bus < outBuses)
          packedOut[bus * slots + packed] = out[bus * slots + c];
        ++packed;
        continue;
      }
      if (bus >= outBuses)
        continue;
      float* dst = out[bus * slots + c];
      float const* src = bus < inBuses ? in[bus * slots + c] : nullptr;
      int const index = bus * b + c;
      if (!src)
        ClearChannel(dst, n);
      else if (ChannelModeDelays.GetCount() > index)
        ChannelModeDelays.GetItem(index).ProcessSamples(src, dst, n);
      else if (src != dst && dst)
        std::memmove(dst, src, sizeof(float) * std::size_t(n));
    }
  }
  Full_Process_Pieces(in ? packedIn : nullptr, packedOut, n);
}

void MAudioPlugin::Full_Process_Split(float** in, float** out, int n)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  int const inBuses = in ? std::max(0, int(InputBuses)) : 0;
  int const outBuses = std::max(0, int(OutputBuses));
  int step = InterpolationStep;
  int first = std::max(1, InterpolationPrepare(n, step, HighResolutionStep));
  // Equal times keep their arrival order.
  SortMIDIQueue();
  {
    MIDIQueue const& queue = GetMIDIQueue();
    for (int i = 0; i < queue.GetCount(); ++i)
      if (queue[i].position > 0)
      {
        first = std::min(first, int(queue[i].position));
        break;
      }
  }
  if (first >= n)
  {
    ProcessesMIDINow(n, false);
    InterpolationProcess(n, n);
    ProcessAudio(inBuses > 0 ? in : nullptr, out, n);
  }
  else
  {
    // Pieces advance copies of the arrays: the caller's come back as given.
    int const usedSlots = std::min(int(MaxPointerSlots), slots * std::max(inBuses, outBuses));
    float* pieceIn[MaxPointerSlots];
    float* pieceOut[MaxPointerSlots];
    int const buses = std::max(inBuses, outBuses);
    ClearSlots(pieceIn, usedSlots);
    ClearSlots(pieceOut, usedSlots);
    for (int bus = 0; bus < buses; ++bus)
      for (int c = 0; c < b; ++c)
      {
        if (in && bus < inBuses)
          pieceIn[bus * slots + c] = in[bus * slots + c];
        if (bus < outBuses)
          pieceOut[bus * slots + c] = out[bus * slots + c];
      }
    double const tempo = transport.tempo;
    double const rate = SampleRate;
    // What the hosted plug-ins of every piece would take again is held once for the block, on every way out.
    HoldForPieces(true);
    struct Release
    {
      MAudioPlugin& plugin;
      ~Release() { plugin.HoldForPieces(false); }
    } release{*this};
    int remaining = n;
    int next = first;
    for (;;)
    {
      int len = std::min(next, remaining);
      if (len < 2)
        len = 1;
      len = std::max(1, std::min(ProcessesMIDINow(len, true), remaining));
      next = InterpolationProcess(len, step);
      ProcessAudio(inBuses > 0 ? pieceIn : nullptr, pieceOut, len);
      remaining -= len;
      if (remaining <= 0)
        break;
      if (transport.samplePosition >= 0)
        transport.samplePosition += len;
      if (rate >= 1.0)
        transport.position += len * tempo / 60.0 / rate;
      PieceOffset += len;
      for (int i = 0; i < buses * slots && i < MaxPointerSlots; ++i)
      {
        if (pieceIn[i])
          pieceIn[i] += len;
        if (pieceOut[i])
          pieceOut[i] += len;
      }
    }
  }
  InterpolationFinish();
}

void MAudioPlugin::Full_Process_Audition(float** in, float** out, int n)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  int const pairs = std::min(std::max(0, int(InputBuses)), std::max(0, int(OutputBuses)));
  for (int bus = 0; bus < pairs; ++bus)
    for (int c = 0; c < b; ++c)
    {
      float const* src = in[bus * slots + c];
      float* dst = out[bus * slots + c];
      if (!src || !dst)
        continue;
      int const index = bus * b + c;
      if (index < AuditionDelays.GetCount() && AuditionScratch.GetCount() >= n)
      {
        AuditionDelays.GetItem(index).ProcessSamples(src, AuditionScratch.GetData(), n);
        src = AuditionScratch.GetData();
      }
      for (int i = 0; i < n; ++i)
        dst[i] -= src[i];
    }
}

int MAudioPluginBase::NextInterpolationPosition(int limit) const noexcept
{
  for (InterpolationState const* state = m_activeStates.GetFirst(); state; state = state->GetNext())
  {
    int const next = state->slots[0].position > 0 ? state->slots[0].position : state->slots[1].position;
    limit = std::min(limit, next);
  }
  return limit;
}

int MAudioPlugin::ProcessesMIDINow(int length, bool limitByInterpolation)
{
  MIDIQueue& queue = GetMIDIQueue();
  int const count = queue.GetCount();
  if (count == 0)
    return length;
  int delivered = 0;
  while (delivered < count && queue[delivered].position <= 0)
  {
    char const message[4] = {char(queue[delivered].status), char(queue[delivered].data1),
                             char(queue[delivered].data2), char(queue[delivered].extra)};
    try
    {
      ProcessMIDIEvent(0, message);
    }
    catch (MException const&)
    {
    }
    ++delivered;
  }
  if (delivered < count)
    length = std::min(length, int(queue[delivered].position));
  if (limitByInterpolation && delivered > 0)
    length = std::min(length, NextInterpolationPosition(length));
  // The queue keeps its reserved storage: the audio thread never frees or allocates it.
  if (delivered > 0)
    queue.DeleteRange(0, delivered - 1);
  for (int i = 0; i < queue.GetCount(); ++i)
    queue[i].position -= length;
  return length;
}

void MAudioPlugin::PrepareGainReportBuffers(int samples)
{
  int const channels = std::max(0, std::min(int(MaxMeterChannels), int(BaseChannelCount)));
  samples = std::max(1, samples);
  while (GainReportBuffers.GetCount() < channels)
    GainReportBuffers.Add(new MStaticList<float, 0>());
  for (int c = 0; c < channels; ++c)
  {
    MStaticList<float, 0>& buffer = GainReportBuffers.GetItem(c);
    if (buffer.GetCount() < samples)
      buffer.SetCountZeroIfChanged(samples);
  }
  GainReportPointers.Clear();
  for (int c = 0; c < channels; ++c)
    GainReportPointers.Add(GainReportBuffers.GetItem(c).GetData());
}

bool MAudioPlugin::CollectGainReport(float** gains, int n, int channels)
{
  (void)channels;
  int const c = std::min({int(MaxMeterChannels), int(BaseChannelCount), GainReportBuffers.GetCount()});
  if (GainReportBuffers.GetCount() == 0 || c <= 0)
    return false;
  // Checked before anything is written: a report the meters were not prepared for is dropped whole.
  for (int i = 0; i < c; ++i)
    if (GainReportBuffers.GetItem(i).GetCount() < n)
      return false;
  for (int i = 0; i < c; ++i)
  {
    float* buffer = GainReportBuffers.GetItem(i).GetData();
    if (gains && gains[i])
      std::memcpy(buffer, gains[i], sizeof(float) * std::size_t(std::max(n, 0)));
    else
      std::fill(buffer, buffer + std::max(n, 0), 1.0f);
  }
  return true;
}

void MAudioPlugin::ReportGain(float** gains, int n, int channels)
{
  if (CollectGainReport(gains, n, channels) && Parent)
    Parent->ProcessGainReport(this, gains, n, channels);
}

void MAudioPlugin::ReportLevels(float** levels, int n, int channels)
{
  if (!Parent || !GetEditorLock().Enter(false, 1, false))
    return;
  struct Exit
  {
    MSynchronizer& lock;
    ~Exit() { lock.Exit(1); }
  } exit{GetEditorLock()};
  Parent->ProcessLevelDetectorReport(this, levels, n, channels);
}

void MAudioPlugin::ProcessCustomAnalyzers()
{
  MCustomPluginData* data = CustomData;
  if (!data)
    return;
  MPluginCaptureRecord* records = GetRootRecord().Captures.get();
  if (!records)
    return;
  // Only tried: the editor holds this lock while it redraws, and the audio thread never waits for it.
  if (!data->Lock.Enter(false, 1, false))
    return;
  struct Exit
  {
    MLock& lock;
    ~Exit() { lock.Exit(1); }
  } exit{data->Lock};
  for (int slot = 0; slot < MCustomPluginData::SlotCount && slot < MPluginShared::CaptureRecordCount; ++slot)
  {
    MSpectralAnalyzerSlot* analyzer = data->Analyzers[slot];
    MPolyTunerViewWithProcessors* tuner = data->Tuners[slot];
    if (!analyzer && !tuner)
      continue;
    MPluginCaptureRecord& record = records[slot];
    int const count = record.SampleCount;
    if (count > 0)
    {
      // Bounded by what the record holds: its channel list and each buffer's length.
      float* channels[64] = {};
      int const p = std::min({int(BaseChannelCount), record.Channels.GetCount(), 64});
      int available = count;
      for (int c = 0; c < p; ++c)
      {
        MStaticList<float, 0>& buffer = record.Channels.GetItem(c);
        channels[c] = buffer.GetData();
        available = std::min(available, buffer.GetCount());
      }
      if (p > 0 && available > 0)
      {
        if (analyzer)
          analyzer->Process(channels, channels, channels, available, p);
        if (tuner)
          tuner->Process(channels[0], available);
      }
    }
    record.SampleCount = 0;
    record.SecondCount = 0;
  }
}

void MAudioPlugin::UpdateCustomAnalyzers()
{
  MCustomPluginData* data = CustomData;
  if (!data)
    return;
  // The main thread waits for the lock: the audio thread holds it only while it feeds the slots.
  data->Lock.Enter(true, 1, false);
  struct Exit
  {
    MLock& lock;
    ~Exit() { lock.Exit(1); }
  } exit{data->Lock};
  for (int slot = 0; slot < MCustomPluginData::SlotCount; ++slot)
  {
    if (MSpectralAnalyzerSlot* analyzer = data->Analyzers[slot];
        analyzer && (analyzer->DisplayFlags & MSpectralAnalyzerSlot::AnyDisplay) != 0)
      analyzer->InvalidateGraphs();
    if (MPolyTunerViewWithProcessors* tuner = data->Tuners[slot])
      tuner->InvalidateView();
  }
}

void MAudioPlugin::ProcessUpdate()
{
  if (IsPluginWindowDisplayed() && SampleRate >= 1.0)
  {
    for (int i = 0; i < LFOs.GetCount(); ++i)
      LFOs.GetItem(i).ProcessUpdate();
    UpdateCustomAnalyzers();
  }
  if (m_editorRequests.load(std::memory_order_acquire) & InitializeEditorRequest)
  {
    m_editorRequests.fetch_and(std::uint8_t(~(InitializeEditorRequest | InvalidateEditorRequest)),
                               std::memory_order_acq_rel);
    InitializeEditor();
  }
  if (m_editorRequests.fetch_and(std::uint8_t(~InvalidateEditorRequest), std::memory_order_acq_rel) &
      InvalidateEditorRequest)
    InvalidateEditor();
}

void MAudioPlugin::OnTimer()
{
  if (IsPluginWindowDisplayed())
    ProcessUpdate();
}

void MAudioPlugin::GenerateMIDIEvent(int offset, char* message)
{
  if (HostInterface)
    HostInterface->GenerateMIDIEvent(offset + PieceOffset, message);
}
