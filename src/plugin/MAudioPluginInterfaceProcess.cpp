#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MPlantedFault.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MException.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
  // Moves the transport record on by `samples` at `rate`, as the piece loop does between pieces.
  void AdvanceTransport(MMIDIState& transport, int samples, double rate)
  {
    if (transport.samplePosition >= 0)
      transport.samplePosition += samples;
    if (transport.position >= 0 && transport.tempo > 0 && rate >= 1.0)
      transport.position += samples * transport.tempo / 60.0 / rate;
  }
} // namespace

void MAudioPluginInterface::ReserveScratch(int samples)
{
  if (samples <= m_scratchSize.load(std::memory_order_relaxed))
    return;
  // Grown only, at set-up; the silent input must read zeros, the discard output may hold anything.
  m_silentInput.SetCountZeroIfChanged(samples);
  m_discardOutput.SetCountZeroIfChanged(samples);
  m_scratchSize.store(samples, std::memory_order_release);
}

void MAudioPluginInterface::FixAudioBuffers(float** channels, int given, int buses, bool input, int n)
{
  if (given == 0 || !channels || !m_plugin)
    return;
  (void)n; // the scratch holds the host maximum block, and ProcessAudio slices longer blocks
  float* scratch = input ? m_silentInput.GetData() : m_discardOutput.GetData();
  MAudioPlugin::MProcessingLayout const& layout = m_plugin->Layout;
  int const slots = std::max(0, layout.Slots.load(std::memory_order_relaxed));
  // The pointer arrays hold S slots per bus: channels beyond them are not there.
  int const a = std::min(layout.HostChannels.load(std::memory_order_relaxed), slots);
  for (int b = 0; b < buses; ++b)
  {
    float** bus = channels + std::size_t(b) * std::size_t(slots);
    if (a < 1)
      continue;
    if (!bus[0])
    {
      for (int c = 0; c < a; ++c)
        bus[c] = scratch;
      continue;
    }
    int const last = (given > 0 && given < a) ? given - 1 : a - 1;
    for (int c = 1; c <= last; ++c)
      if (!bus[c])
        // An output repeating the channel before it would overwrite that channel's result with its own.
        bus[c] = input ? bus[c - 1] : scratch;
    if (given > 0 && given < a)
      for (int c = given; c < a; ++c)
        bus[c] = scratch;
    if (input && given == 1 && a == 2)
      bus[1] = bus[0];
  }
}

void MAudioPluginInterface::ClearTransport() noexcept
{
  MMIDIState& t = Transport;
  t.tempo = -1;
  t.position = -1;
  t.barStart = -1;
  t.samplePosition = -1;
  t.timeSignatureNumerator = 4;
  t.timeSignatureDenominator = 4;
  t.cycleStart = -1;
  t.cycleEnd = -1;
  t.flags = static_cast<unsigned char>(t.flags & ~0x07);
}

void MAudioPluginInterface::ProcessAudio(float** in, float** out, int n)
{
  MPerformancePrimitives::SetDenormAreZeros(1);
  MPerformancePrimitives::SetFlushToZero(1, nullptr);
  MRealtimeThread::Scope realtime;
  MPlantedFault::Run();
  if (!out || !out[0] || !m_plugin)
    return;
  try
  {
    MAudioPlugin& plugin = *m_plugin;
    // Read before the plug-in's locks: the layout set-up published, never the members it is rewriting.
    MAudioPlugin::MProcessingLayout const& layout = plugin.Layout;
    int const slots = std::max(0, layout.Slots.load(std::memory_order_relaxed));
    int const inputBuses = std::max(0, layout.InputBuses.load(std::memory_order_relaxed));
    int const outputBuses = std::max(0, layout.OutputBuses.load(std::memory_order_relaxed));
    int const inSlots = slots * inputBuses;
    int const outSlots = slots * outputBuses;
    if (inSlots > MAudioPlugin::MaxPointerSlots || outSlots > MAudioPlugin::MaxPointerSlots || n <= 0)
      return;
    // Work on copies of the host's arrays: slicing advances them, and the host's own stay as it gave them.
    float* inPointers[MAudioPlugin::MaxPointerSlots] = {};
    float* outPointers[MAudioPlugin::MaxPointerSlots];
    if (in)
      std::copy(in, in + inSlots, inPointers);
    std::copy(out, out + outSlots, outPointers);
    int const maxSlice = std::min(std::max(1, layout.HostMaxBlockSize.load(std::memory_order_relaxed)),
                                  std::max(1, m_scratchSize.load(std::memory_order_acquire)));
    int const first = std::min(n, maxSlice);
    if (inputBuses > 0)
      FixAudioBuffers(inPointers, m_inputChannels, inputBuses, true, first);
    FixAudioBuffers(outPointers, m_outputChannels, outputBuses, false, first);

    // Only the first sample is tested: a host handing garbage usually does so from the start of the block.
    int const inChannels = std::min(m_inputChannels, slots);
    for (int b = 0; b < inputBuses; ++b)
      for (int c = 0; c < inChannels; ++c)
      {
        float* channel = inPointers[b * slots + c];
        if (channel && channel != m_silentInput.GetData() && std::fabs(channel[0]) > 100000.0f)
          std::memset(channel, 0, sizeof(float) * std::size_t(n));
      }

    double const rate = layout.HostSampleRate.load(std::memory_order_relaxed);
    int const latency = m_hostLatency.load(std::memory_order_relaxed);
    if (latency > 0 && Transport.position >= 0 && rate >= 1.0)
    {
      Transport.position -= latency * Transport.tempo / (60.0 * rate);
      if (Transport.timeSignatureNumerator < 1)
        Transport.timeSignatureNumerator = 4;
      double p = std::trunc(Transport.position);
      Transport.barStart = p - std::fmod(p, double(Transport.timeSignatureNumerator));
    }

    for (int done = 0; done < n;)
    {
      int const len = std::min(n - done, maxSlice);
      if (done > 0)
      {
        // Scratch pointers stay at the scratch's start; the host's own advance by the slice before.
        for (int i = 0; i < inSlots; ++i)
          if (inPointers[i] && inPointers[i] != m_silentInput.GetData())
            inPointers[i] += maxSlice;
        // Absent channels (null) stay absent: advanced, they would become wild pointers.
        for (int i = 0; i < outSlots; ++i)
          if (outPointers[i] && outPointers[i] != m_discardOutput.GetData())
            outPointers[i] += maxSlice;
        AdvanceTransport(Transport, maxSlice, rate);
      }
      plugin.Full_Process(inputBuses > 0 ? inPointers : nullptr, outPointers, len, Transport);
      done += len;
    }
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginInterface::ProcessAudio");
  }
}
