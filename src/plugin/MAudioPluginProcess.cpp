#include "plugin/MAudioPlugin.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MPluginSwitches.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
  constexpr float SilenceThreshold = 1e-8f;
  constexpr double CrossfadeDone = 0.9999999999;
  constexpr int AsleepMark = -100000000;

  // Every pointer array holds S slots per bus; processing channels beyond them are absent.
  int ProcessedSlots(MAudioPlugin const& p) noexcept
  {
    return std::clamp(int(p.ProcessingChannels), 0, std::max(0, int(p.ChannelsPerBus)));
  }

  // The block path's lock calls: direct to an MLock when the lock is one (inlined, no virtual call), else through
  // the synchronizer.
  inline bool EnterLock(MLock* direct, MSynchronizer& any, bool wait)
  {
    return direct ? direct->Enter(wait, 0, false) : any.Enter(wait, 0, false);
  }

  inline void ExitLock(MLock* direct, MSynchronizer& any)
  {
    if (direct)
      direct->Exit(0);
    else
      any.Exit(0);
  }

  // What a block's failed lock entry throws: no text is built on the audio thread, Full_Process takes it.
  struct BlockLockFailed
  {
  };

  // Holds the plug-in's processing lock for a scope unless its host holds it already on this thread (the lock's
  // fields are then not even read); a waiting entry that fails throws BlockLockFailed.
  struct BlockLockHold
  {
    BlockLockHold(MAudioPlugin& plugin, bool held) : plugin(plugin), held(held)
    {
      if (!held && !EnterLock(plugin.GetProcessingMLock(), plugin.GetProcessingLock(), true))
        throw BlockLockFailed{};
    }
    ~BlockLockHold()
    {
      if (!held)
        ExitLock(plugin.GetProcessingMLock(), plugin.GetProcessingLock());
    }
    BlockLockHold(BlockLockHold const&) = delete;
    BlockLockHold& operator=(BlockLockHold const&) = delete;

    MAudioPlugin& plugin;
    bool held;
  };

  // The same from the published layout, for the paths that run without the plug-in's locks.
  struct Published
  {
    explicit Published(MAudioPlugin::MProcessingLayout const& layout) noexcept
        : slots(std::max(0, layout.Slots.load(std::memory_order_relaxed))),
          processed(std::clamp(layout.ProcessedChannels.load(std::memory_order_relaxed), 0, slots)),
          inputBuses(std::max(0, layout.InputBuses.load(std::memory_order_relaxed))),
          outputBuses(std::max(0, layout.OutputBuses.load(std::memory_order_relaxed))),
          rate(layout.HostSampleRate.load(std::memory_order_relaxed)),
          gainReportChannels(std::max(0, layout.GainReportChannels.load(std::memory_order_relaxed)))
    {
    }
    int slots, processed, inputBuses, outputBuses;
    double rate;
    int gainReportChannels;
  };

  // Silences `channels` channels of each output bus.
  void ClearBuses(float** out, int buses, int slots, int channels, int n) noexcept
  {
    if (!out)
      return;
    for (int bus = 0; bus < buses; ++bus)
      for (int c = 0; c < channels; ++c)
        if (float* channel = out[bus * slots + c])
          std::memset(channel, 0, sizeof(float) * std::size_t(std::max(n, 0)));
  }

  int RoundedRate(double rate) noexcept { return int(std::lround(std::clamp(rate, 0.0, 1e9))); }

  // Whether the chain keeps a private copy of the processed inputs: the bypass crossfade, the dry delays and the
  // audition read them after the plug-in has written its outputs. The stereo modes rewrite their inputs in place.
  // Surround only repacks the pointers, so its inputs need the copy only where one is also a processed output (a
  // module of a grid, whose mode is surround, reads and writes separate lines and is spared two copies per block).
  bool InputsNeedACopy(MAudioPlugin const& p, float* const* in, float* const* out, int slots, int b) noexcept
  {
    if (p.EffectiveChannelMode != MChannelMode::Surround)
      return in[0] == out[0] || p.EffectiveChannelMode != 0;
    if (p.InputBuses == 1 && p.OutputBuses == 1 && b == 2)
    {
      // The usual module: one stereo bus each way.
      float const* const x0 = in[0];
      float const* const x1 = in[1];
      return (x0 && (x0 == out[0] || x0 == out[1])) || (x1 && (x1 == out[0] || x1 == out[1]));
    }
    for (int bus = 0; bus < p.InputBuses; ++bus)
      for (int c = 0; c < b; ++c)
        if (float const* x = in[bus * slots + c])
          for (int outBus = 0; outBus < p.OutputBuses; ++outBus)
            for (int k = 0; k < b; ++k)
              if (out[outBus * slots + k] == x)
                return true;
    return false;
  }

  // The output guard for a host that meters bus 0: that bus's peak noted as the guard wrote it. Out of line, so the
  // flattened block path keeps its registers for the usual guard.
  [[gnu::noinline]] void GuardNotingPeak(MAudioPlugin::GuardPeakRecord& record, float** out, int buses, int slots,
                                         int channels, int n) noexcept
  {
    if (buses < 1)
      return;
    record = {true, out, channels, MArray_LimitNaNToZeroChannelsPeak_FloatPtr(out, channels, n, -100000.0f, 100000.0f)};
    for (int bus = 1; bus < buses; ++bus)
      MArray_LimitNaNToZeroChannels_FloatPtr(out + bus * slots, channels, n, -100000.0f, 100000.0f);
  }

  void ResetPhases(MPluginShared& record) noexcept
  {
    for (MPluginPhaseRecord& phase : record.Phases)
    {
      if (phase.CycleCounter < phase.CycleStart)
        phase.Claimed = 0;
      phase.Phase = phase.NextPhase;
      phase.Rate = 0.0;
      phase.CycleCounter = 0;
    }
  }
} // namespace

bool MAudioPlugin::IsSleepCheckActive() const noexcept
{
  return MPluginSwitches::SleepOnSilence.load(std::memory_order_relaxed) != 0 &&
         Layout.SleepAllowed.load(std::memory_order_relaxed);
}

void MAudioPlugin::PublishProcessingLayout() noexcept
{
  Layout.Slots.store(ChannelsPerBus, std::memory_order_relaxed);
  Layout.ProcessedChannels.store(ProcessingChannels, std::memory_order_relaxed);
  Layout.InputBuses.store(InputBuses, std::memory_order_relaxed);
  Layout.OutputBuses.store(OutputBuses, std::memory_order_relaxed);
  Layout.HostChannels.store(HostChannels, std::memory_order_relaxed);
  Layout.HostMaxBlockSize.store(HostMaxBlockSize, std::memory_order_relaxed);
  Layout.HostSampleRate.store(HostSampleRate, std::memory_order_relaxed);
  Layout.SleepAllowed.store(SleepOnSilence && HasFeatureSwitch(SleepOnSilenceAvailable) && Parent == nullptr,
                            std::memory_order_relaxed);
  // The feature words and channel counts are read here, not by the dry pass: a state load rewrites the words'
  // progress bits and set-up the counts while that pass runs.
  Layout.GainReportChannels.store(
      HasStructureFlag(ReportsGainReduction) ? std::min(int(MaxMeterChannels), int(BaseChannelCount)) : 0,
      std::memory_order_relaxed);
}

// Flattened: a grid runs this for each of its modules, and the chain below it is a string of small calls (the
// parts a usual block skips are kept out of line).
[[gnu::flatten]] void MAudioPlugin::Full_Process(float** in, float** out, int n, MMIDIState const& transport)
{
  Published const layout(Layout);
  int const slots = layout.slots;
  int const b = layout.processed;
  try
  {
    bool const check = IsSleepCheckActive();
    bool stayAsleep = false;
    // Only this thread changes the queue; set-up merely asks for it to be emptied, which this look serves.
    if (check && Sleeping)
    {
      bool found = false;
      if (in)
        for (int bus = 0; bus < layout.inputBuses && !found; ++bus)
          for (int c = 0; c < b && !found; ++c)
          {
            float const* channel = in[bus * slots + c];
            found = channel && MArray_IsAboveThresholdAbs_FloatPtr(channel, n, SilenceThreshold);
          }
      stayAsleep = !found;
    }
    if (stayAsleep)
    {
      bool const busy = EnterLock(GetBusyMLock(), GetBusyLock(), false);
      bool const pendingMIDI = busy && GetMIDIQueue().GetCount() > 0;
      if (busy && pendingMIDI)
        ExitLock(GetBusyMLock(), GetBusyLock()); // a pending event wakes the plug-in: the block runs as any other
      else
      {
        ClearBuses(out, layout.outputBuses, slots, slots, n);
        if (busy)
        {
          try
          {
            // Asleep, blocks still run: host changes made meanwhile keep waiting for them, not for the busy lock.
            if (!Parent)
              LastProcessedBlockTime.store(std::int64_t(MPlatform::GetAbsoluteTimeCoarse() * 1000.0),
                                           std::memory_order_relaxed);
            ApplyWaitingHostChanges();
            Full_Process_MIDIState(transport);
            PreProcessAudioInitial(OversamplingFactor * n);
            // Asleep, the multi-parameters still move: a glide or a switch must not freeze in silence.
            PreProcessMultiParameters(OversamplingFactor * n);
            // The arpeggiator keeps time in silence too.
            if (Arp)
              Arp->Process(OversamplingFactor * n);
          }
          catch (...)
          {
            ExitLock(GetBusyMLock(), GetBusyLock());
            throw;
          }
          ExitLock(GetBusyMLock(), GetBusyLock());
        }
      }
      stayAsleep = !pendingMIDI;
    }
    if (!stayAsleep)
    {
      // A host that holds both locks for all pieces of its block spares each piece the entries (and their lines).
      bool const held = LocksHeldByHost;
      if (held || EnterLock(GetBusyMLock(), GetBusyLock(), false))
      {
        struct BusyExit
        {
          MAudioPlugin& plugin;
          bool held;
          ~BusyExit()
          {
            if (!held)
              ExitLock(plugin.GetBusyMLock(), plugin.GetBusyLock());
          }
        } busyExit{*this, held};
        BlockLockHold processing(*this, held);
        // Host changes made on other threads while the previous block ran.
        if (HostChangesWaiting())
          ApplyWaitingHostChanges();
        // Woken under the locks: set-up writes the same countdown.
        if (Sleeping)
        {
          Sleeping = 0;
          SilenceCountdown = 2 * RoundedRate(HostSampleRate);
          TailFlags.fetch_and(std::uint8_t(~1u), std::memory_order_relaxed);
        }
        Full_Process_NoLock(in, out, n, transport);
        // The ±100000 output limit; NaN becomes 0 (the clamp alone would pass it or pick an end). One call a bus.
        if (GuardPeak.wanted)
          GuardNotingPeak(GuardPeak, out, layout.outputBuses, slots, b, n);
        else
          for (int bus = 0; bus < layout.outputBuses; ++bus)
            MArray_LimitNaNToZeroChannels_FloatPtr(out + bus * slots, b, n, -100000.0f, 100000.0f);
        if (check)
          IsFinished(in, out, n);
      }
      else
      {
        BusyBlocks.fetch_add(1, std::memory_order_relaxed);
        if (!out || !out[0])
          return;
        if (layout.inputBuses <= 0 || !in)
          ClearBuses(out, layout.outputBuses, slots, b, n);
        else
          Full_Process_Bypass(in, out, n, false);
      }
    }
  }
  // A block that failed part way reaches the host as silence, never half written: cleared, it passes the guard.
  catch (MException const&)
  {
    ClearBuses(out, layout.outputBuses, slots, slots, n);
  }
  catch (BlockLockFailed)
  {
    ClearBuses(out, layout.outputBuses, slots, slots, n);
  }
  // The report itself waits for the plug-in's locks and rebuilds delay lines: the main thread's timer does it.
  int countdown = LatencyReportCountdown.load(std::memory_order_relaxed);
  if (countdown >= 0)
  {
    countdown -= n;
    // A new countdown the main thread set meanwhile wins over this one.
    int expected = countdown + n;
    LatencyReportCountdown.compare_exchange_strong(expected, countdown, std::memory_order_relaxed);
    if (countdown < 0)
      RequestDeferredLatencyReport();
  }
}

void MAudioPlugin::Full_Process_MIDIState(MMIDIState const& record)
{
  MMIDIState& own = transport;
  int const previousLength = PreviousBlockLength;
  // Without a rate no position can be extrapolated; the own one is kept until set-up gives a rate.
  bool const rateKnown = SampleRate >= 1.0;
  if (record.tempo >= 0)
    own.tempo = record.tempo;
  else if (own.tempo < 0)
    own.tempo = 120.0;
  if (record.samplePosition >= 0)
    own.samplePosition = record.samplePosition;
  else
    own.samplePosition = std::max<std::int64_t>(own.samplePosition, 0) + previousLength;
  MTransportSteps& steps = TransportSteps;
  if (record.position >= 0)
    own.position = record.position;
  else if (rateKnown)
  {
    if (steps.Tempo != own.tempo || steps.Length != previousLength || steps.Rate != SampleRate)
    {
      steps.Tempo = own.tempo;
      steps.Length = previousLength;
      steps.Rate = SampleRate;
      steps.Step = own.tempo * previousLength / (60.0 * SampleRate);
    }
    own.position = std::max(own.position, 0.0) + steps.Step;
  }
  else
    own.position = std::max(own.position, 0.0);
  if (record.timeSignatureNumerator > 0)
    own.timeSignatureNumerator = record.timeSignatureNumerator;
  if (record.timeSignatureDenominator > 0)
    own.timeSignatureDenominator = record.timeSignatureDenominator;
  if (record.barStart >= 0)
    own.barStart = record.barStart;
  else
  {
    if (own.timeSignatureNumerator < 1)
      own.timeSignatureNumerator = 4;
    double p = std::trunc(own.position);
    if (p != steps.Beat || own.timeSignatureNumerator != steps.Numerator)
    {
      // Whole beats below 2^53 take the integer remainder, equal to fmod's there and a library call cheaper; the
      // + 0.0 makes a position of -0 give +0 as the subtraction of fmod's -0 does.
      double const beats = double(own.timeSignatureNumerator);
      if (p >= 0.0 && p < 9007199254740992.0)
        steps.BarStart = p - double(std::int64_t(p) % std::int64_t(own.timeSignatureNumerator)) + 0.0;
      else
        steps.BarStart = p - std::fmod(p, beats);
      steps.Beat = p;
      steps.Numerator = own.timeSignatureNumerator;
    }
    own.barStart = steps.BarStart;
  }
  own.cycleStart = record.cycleStart;
  own.cycleEnd = record.cycleEnd;
  unsigned char flags = 0;
  if ((record.flags & 4) || ((record.flags ^ own.flags) & 1))
    flags |= 4;
  flags |= record.flags & 1;
  if ((record.flags & 2) || std::fabs(PreviousPosition - own.position) > 2.0)
    flags |= 2;
  own.flags = flags;
  PreviousPosition = own.position;
}

void MAudioPlugin::Full_Process_NoLock(float** in, float** out, int n, MMIDIState const& record)
{
  Full_Process_MIDIState(record);
  PreviousBlockLength = n;
#if VH_DEBUG_CHECKS
  // A sub-plug-in set up with more processing channels than its slots per bus: the excess is treated as absent.
  if (ProcessingChannels > ChannelsPerBus)
    MDebugCheckFailed("more processing channels than channel slots per bus");
#endif
  int const slots = std::max(0, int(ChannelsPerBus));
  // The host interface writes HostChannels before it takes the set-up locks: read the published count.
  int const a = std::min(Layout.HostChannels.load(std::memory_order_relaxed), slots);
  int const b = ProcessedSlots(*this);
  if (in == nullptr && InputBuses > 0)
    return; // the host entry always hands inputs to a plug-in with input buses

  char const bypass = Bypass.GetState() ? 1 : 0;
  if (bypass != BypassState)
  {
    BypassState = bypass;
    BypassCrossfade = 0.0f;
  }
  if (!SmartBypass)
    BypassCrossfade = 1.0f;

  if (b < a)
    Full_Process_Unprocessed(in, out, n, a);

  if (BypassState)
  {
    if (!SmartBypass || (DryDelays.GetCount() == 0 && BypassCrossfade >= CrossfadeDone))
    {
      Full_Process_Bypass(in, out, n, true);
      return;
    }
  }

  PreProcessAudioInitial(n);

  if (AGCEnabled)
  {
    if (InputBuses > 0)
      AutoGainControl.ProcessIn(in, n, b);
    else
      AutoGainControl.SetInputPower(0.05); // without inputs the gain control reads a fixed input level
  }

  // A private copy of the processed inputs: in-place hosts and channel modes overwrite what the bypass crossfade,
  // the dry delays and the audition still need.
  if (in && InputBuses > 0 && b > 0 && InputsNeedACopy(*this, in, out, slots, b))
    Full_Process_CopiedInputs(in, out, n);
  else
    Full_Process_Chain(in, out, n, b);
}

void MAudioPlugin::Full_Process_Unprocessed(float** in, float** out, int n, int a)
{
  // The host's channels beyond the processed ones pass (delayed by the latency) or, on buses without an input,
  // stay silent.
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  int const pairBuses = std::min(InputBuses, OutputBuses);
  int d = 0;
  bool const delayed = UnprocessedChannelDelays.GetCount() > 0;
  for (int bus = 0; bus < pairBuses; ++bus)
    for (int c = b; c < a; ++c)
    {
      float* src = in[bus * slots + c];
      float* dst = out[bus * slots + c];
      if (!src || !dst)
        continue;
      if (delayed && d < UnprocessedChannelDelays.GetCount())
        UnprocessedChannelDelays.GetItem(d++).ProcessSamples(src, dst, n);
      else if (src != dst)
        std::memmove(dst, src, sizeof(float) * std::size_t(n));
    }
  for (int bus = std::max(InputBuses, 0); bus < OutputBuses; ++bus)
    for (int c = b; c < a; ++c)
      if (float* dst = out[bus * slots + c])
        std::memset(dst, 0, sizeof(float) * std::size_t(n));
}

void MAudioPlugin::Full_Process_CopiedInputs(float** in, float** out, int n)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  float* privateIn[MaxPointerSlots];
  std::optional<MTemp> copy;
  // The member scratch saves a pool round (two lock rounds) per block, which a grid pays for every module.
  int const needed = n * b * InputBuses;
  float* data = nullptr;
  if (InputCopyScratch.GetCount() >= needed)
    data = InputCopyScratch.GetData();
  else
  {
    copy.emplace(int(sizeof(float)) * needed);
    data = copy->Take<float>(needed);
  }
  std::copy(in, in + std::size_t(slots) * std::size_t(InputBuses), privateIn);
  for (int bus = 0; bus < InputBuses; ++bus)
    for (int c = 0; c < b; ++c)
    {
      float* dst = data + (std::size_t(bus) * std::size_t(b) + std::size_t(c)) * std::size_t(n);
      if (float const* src = in[bus * slots + c])
        std::memcpy(dst, src, sizeof(float) * std::size_t(n));
      else
        std::memset(dst, 0, sizeof(float) * std::size_t(n));
      privateIn[bus * slots + c] = dst;
    }
  Full_Process_Chain(privateIn, out, n, b);
}

void MAudioPlugin::Full_Process_Chain(float** in, float** out, int n, int b)
{
  MAudioOversampling* const oversampler = GetOversampling();
  if (oversampler && oversampler->GetFactor() >= 2 && GetOversamplingStates().GetCount() > 0)
    Full_Process_Oversampled(in, out, n);
  else
    Full_Process_Blocks(in, out, n);

  double const ceiling = GetCeiling();
  if (ceiling >= 0)
    for (int c = 0; c < b; ++c)
      if (out[c])
        MArray_Limit_FloatPtr(out[c], out[c], n, float(-ceiling), float(ceiling));

  if (AGCEnabled)
    AutoGainControl.ProcessOut(out, n, b);

  if (LimiterActive)
    ApplyLimiter(out, n, b);

  if (BypassState || BypassCrossfade < CrossfadeDone)
    Full_Process_Bypass(in, out, n, true);
  else if (DryDelays.GetCount() > 0)
    Full_Process_FillDryDelays(in, n);
}

void MAudioPlugin::Full_Process_Oversampled(float** in, float** out, int n)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  MAudioOversampling* const oversampler = GetOversampling();
  MList<MAudioOversampling::State>& states = GetOversamplingStates();
  int const factor = oversampler->GetFactor();
  float* upIn[MaxPointerSlots] = {};
  float* upOut[MaxPointerSlots] = {};
  int const buses = std::max(InputBuses, OutputBuses);
  for (int bus = 0; bus < buses; ++bus)
    for (int c = 0; c < b; ++c)
    {
      int const k = bus * b + c;
      if (k >= states.GetCount())
        continue;
      MAudioOversampling::State& state = states.GetItem(k);
      if (InputBuses > 0)
      {
        oversampler->SetSource(state, bus < InputBuses ? in[bus * slots + c] : nullptr, n);
        upIn[bus * slots + c] = MAudioOversampling::GetSource(state);
      }
      else
        oversampler->SetNullSource(state, n);
      upOut[bus * slots + c] = MAudioOversampling::GetDestination(state);
    }
  Full_Process_Blocks(InputBuses > 0 ? upIn : nullptr, upOut, n * factor);
  for (int bus = 0; bus < OutputBuses; ++bus)
    for (int c = 0; c < b; ++c)
    {
      int const k = bus * b + c;
      if (k < states.GetCount() && out[bus * slots + c])
        oversampler->GetDestination(states.GetItem(k), out[bus * slots + c], n, false);
    }
}

void MAudioPlugin::Full_Process_FillDryDelays(float** in, int n)
{
  // Keep the dry delays filled with the newest input, ready for a later bypass.
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  int const pairBuses = std::min(InputBuses, OutputBuses);
  int d = 0;
  for (int bus = 0; bus < pairBuses; ++bus)
    for (int c = 0; c < b && d < DryDelays.GetCount(); ++c, ++d)
    {
      MDelay<float>& delay = DryDelays.GetItem(d);
      float const* src = in[bus * slots + c];
      if (!src)
        continue;
      // Only the ring matters here; the delayed samples go to a stack sink.
      float sink[256];
      for (int done = 0; done < n;)
      {
        int const len = std::min(n - done, 256);
        delay.ProcessSamples(src + done, sink, len);
        done += len;
      }
    }
}

void MAudioPlugin::Full_Process_Blocks(float** in, float** out, int n)
{
  MMIDIState::GlobalTempo.store(transport.tempo, std::memory_order_relaxed);
  // Read against a window of a second: the clock tick's resolution serves, at a fraction of the precise clock's cost.
  // A sub-plug-in runs inside its parent's block, which has just read the clock: a grid reads it once, not per module.
  std::int64_t const now = Parent ? Parent->LastBlockTime.load(std::memory_order_relaxed)
                                  : std::int64_t(MPlatform::GetAbsoluteTimeCoarse() * 1000.0);
  LastBlockTime.store(now, std::memory_order_relaxed);
  LastProcessedBlockTime.store(now, std::memory_order_relaxed);
  SetupFlags = std::uint8_t(SetupFlags & ~WaitingForBlock);
  if (n <= 0)
    return;
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  int const mode = EffectiveChannelMode;
  int const inBuses = in ? std::max(0, int(InputBuses)) : 0;
#if VH_DEBUG_CHECKS
  int const outBuses = std::max(0, int(OutputBuses));
  bool const swaps = mode >= 1 && mode <= 10 && b == 2;
  float* givenIn[MaxPointerSlots];
  float* givenOut[MaxPointerSlots];
  // The stereo modes rewrite their own copies; everything else must leave the arrays as given.
  int const givenInCount = in && !swaps ? std::min(int(MaxPointerSlots), slots * inBuses) : 0;
  int const givenOutCount = swaps ? 0 : std::min(int(MaxPointerSlots), slots * outBuses);
  std::copy(in, in + givenInCount, givenIn);
  std::copy(out, out + givenOutCount, givenOut);
#endif

  // The usual block (a grid's module) neither swaps nor packs channels: it runs here, on the caller's arrays, and
  // the rarer channel modes keep their pointer arrays and copies in frames of their own.
  if (mode >= 1 && mode <= 10 && b == 2)
    Full_Process_StereoMode(in, out, n, mode);
  else if (mode >= MChannelMode::Surround && EnabledChannels < slots)
    Full_Process_Packed(in, out, n);
  else
  {
    PreProcessAudio(in, out, n);
    Full_Process_Pieces(in, out, n);
  }
#if VH_DEBUG_CHECKS
  if (!std::equal(givenIn, givenIn + givenInCount, in) || !std::equal(givenOut, givenOut + givenOutCount, out))
    MDebugCheckFailed("a plug-in rewrote the channel pointer arrays it was given");
#endif

  if (mode >= MChannelMode::Surround)
  {
    // Volumes are 1 unless a user set them: one look over them spares the walk over every bus.
    int const volumes = std::min(b, SurroundSettings.Volumes.GetCount());
    double const* gains = SurroundSettings.Volumes.GetData();
    // Compared as bits: 1.0 has one pattern, so this is `!= 1.0` (NaN included) without the unordered test.
    bool scaled = false;
    for (int c = 0; c < volumes; ++c)
      scaled |= std::bit_cast<std::uint64_t>(gains[c]) != std::bit_cast<std::uint64_t>(1.0);
    if (scaled)
      for (int bus = 0; bus < std::max(0, int(OutputBuses)); ++bus)
        for (int c = 0; c < volumes; ++c)
        {
          float* dst = out[bus * slots + c];
          if (dst && gains[c] != 1.0)
            MArray_MultiplyIncreasing_FloatPtr(dst, dst, n, gains[c], 0.0);
        }
  }

  if (AuditionDifference && in && inBuses > 0)
    Full_Process_Audition(in, out, n);
}

void MAudioPlugin::Full_Process_Pieces(float** in, float** out, int n)
{
  PieceOffset = 0;
  // A grid's usual module: nothing queued, no automation pending and no step shorter than the block make the block
  // one piece, where the queue sort and the interpolation walk would only hand back the block's length.
  if (InterpolationIdle() && InterpolationStep >= n && GetMIDIQueue().GetCount() == 0)
  {
    ProcessAudio(in && InputBuses > 0 ? in : nullptr, out, n);
    // The piece itself may have scheduled automation: the block's end settles it as below.
    if (!InterpolationIdle())
      InterpolationFinish();
  }
  else
    Full_Process_Split(in, out, n);
}

void MAudioPlugin::ProcessAudio(float** in, float** out, int n)
{
  try
  {
    ProcessAudio_Prepare(in, n);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessAudio_Prepare");
  }
  try
  {
    if (TakeChanged())
      AnyChangeNotify();
    ProcessBasicPlugin(in, out, n);
  }
  catch (MException const&)
  {
    // What the piece had not written yet is not left to chance: the whole piece is silent.
    Published const layout(Layout);
    ClearBuses(out, layout.outputBuses, layout.slots, layout.processed, n);
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessAudio");
    Published const layout(Layout);
    ClearBuses(out, layout.outputBuses, layout.slots, layout.processed, n);
  }
  try
  {
    ProcessAudio_Finish(in, n);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::ProcessAudio_Finish");
  }
}

void MAudioPlugin::ProcessAudio_Prepare(float** in, int n)
{
  (void)in;
  (void)n;
  if (!Parent || &Parent->GetRootRecord() != &GetRootRecord())
    ResetPhases(GetRootRecord());
  if (LFOActive)
    for (int i = 0; i < LFOs.GetCount(); ++i)
    {
      MLFO& lfo = LFOs.GetItem(i);
      if (lfo.Enabled.GetState())
        lfo.Process(in, n, ProcessingChannels);
    }
  PreProcessMultiParameters(n);
  if (Arp)
    Arp->Process(n);
}

void MAudioPlugin::PreProcessMultiParameters(int n)
{
  if (MultiParameterMeter)
    for (int i = 0; i < MultiParameters.GetCount(); ++i)
      MultiParameters.GetItem(i).ProcessMetersBeforeAudioProcessing(n);
  if (MultiParameterInterpolation)
    for (int i = 0; i < MultiParameters.GetCount(); ++i)
      MultiParameters.GetItem(i).ProcessBeforeAudioProcessing(n);
}

void MAudioPlugin::ProcessAudio_Finish(float** in, int n)
{
  (void)in;
  if (HasFeatureSwitch(HasSynchronizePhase))
    ResetPhases(GetRootRecord());
  // The bits first: without a gain report the editor lock's locked instruction is not paid in every piece.
  if (Meters && (HostingFlags & GainReportBits) && HasPluginFlag(SubPlugin) && GetEditorLock().Enter(false, 1, false))
  {
    ProcessMeterGainReduction(std::min(int(MaxMeterChannels), int(BaseChannelCount)), n);
    GetEditorLock().Exit(1);
  }
  if (CustomData)
    ProcessCustomAnalyzers();
}

void MAudioPlugin::PreProcessAudioInitial(int n)
{
  (void)n;
  bool lfoActive = false;
  if (ModulatorsCreated && AnyLFOProcessing.load(std::memory_order_acquire))
    for (int i = 0; i < LFOs.GetCount() && !lfoActive; ++i)
      lfoActive = LFOs.GetItem(i).Enabled.GetState() != 0;
  LFOActive = lfoActive;
  MultiParameterInterpolation = false;
  MultiParameterMeter = false;
  if (AnyMultiParameterProcessing.load(std::memory_order_acquire))
    for (int i = 0; i < MultiParameters.GetCount(); ++i)
    {
      MMultiParameter& multi = MultiParameters.GetItem(i);
      if (multi.RequiresInterpolatedProcessing())
        MultiParameterInterpolation = MultiParameterMeter = true;
      if (multi.Mode == MMultiParameterMode::Meter)
        MultiParameterMeter = true;
    }
  bool const needs = LFOActive || MultiParameterInterpolation;
  int l = GetRootRecord().MaxLFOBlockSize;
  if (IsOffline())
    l = std::min(l, int(GetRootRecord().MaxLFOBlockSizeOffline));
  int const m = std::max(1, int(MaxBlockSize));
  l = std::max(1, l);
  InterpolationStep = needs ? std::min(m, l) : m;
  HighResolutionStep = std::min(m, l);
}

void MAudioPlugin::ApplyLimiter(float** out, int n, int channels)
{
  double const ceiling = LimiterCeiling;
  for (int c = 0; c < channels && c < LimiterChannels.GetCount(); ++c)
  {
    float* x = out[c];
    if (!x)
      continue;
    double e = LimiterChannels[c].Envelope;
    double g = LimiterChannels[c].Gain;
    for (int i = 0; i < n; ++i)
    {
      double const v = x[i];
      // The decay factor is 0 in every configuration: the envelope is the weighted square alone.
      e = std::max(LimiterA * v * v + LimiterB * e, 0.0);
      double const r = std::sqrt(e);
      double const k = r <= g ? LimiterRelease : LimiterAttack;
      g = r + (g - r) * k;
      if (g >= ceiling)
        x[i] = float(v * ceiling / g);
    }
    LimiterChannels[c].Envelope = e;
    LimiterChannels[c].Gain = g;
  }
}

void MAudioPlugin::Full_Process_Bypass(float** in, float** out, int n, bool useDelays)
{
  // Also the dry pass while set-up holds the busy lock: only the published layout is read.
  Published const layout(Layout);
  int const slots = layout.slots;
  int const b = layout.processed;
  int const pairBuses = in ? std::min(layout.inputBuses, layout.outputBuses) : 0;
  bool const delayed = useDelays && DryDelays.GetCount() > 0;
  double const r = BypassCrossfade;
  if (r < CrossfadeDone)
  {
    float const rate = float(layout.rate >= 1.0 ? layout.rate : 48000.0);
    float s = 20.0f / rate;
    float w0 = float(r);
    if (BypassState)
    {
      w0 = float(1.0 - r);
      s = -s;
    }
    float w = w0;
    int d = 0;
    for (int bus = 0; bus < pairBuses; ++bus)
      for (int c = 0; c < b; ++c)
      {
        float const* src = in[bus * slots + c];
        float* dst = out[bus * slots + c];
        MDelay<float>* delay = delayed && d < DryDelays.GetCount() ? &DryDelays.GetItem(d++) : nullptr;
        w = w0;
        if (!src || !dst)
          continue;
        for (int i = 0; i < n; ++i)
        {
          float dry = src[i];
          if (delay)
            delay->ProcessSamples(&src[i], &dry, 1);
          dst[i] = dry + (dst[i] - dry) * w;
          w = std::clamp(w + s, 0.0f, 1.0f);
        }
      }
    // Without a dry channel to fade (no input bus) the fade still runs its course; otherwise its position would
    // stay put and a plug-in without inputs, bypassed once, would pass the dry path forever.
    if (pairBuses == 0 || b == 0)
      w = std::clamp(w0 + s * float(std::max(n, 0)), 0.0f, 1.0f);
    BypassCrossfade = BypassState ? float(1.0 - w) : w;
  }
  else
  {
    int d = 0;
    for (int bus = 0; bus < pairBuses; ++bus)
      for (int c = 0; c < b; ++c)
      {
        float const* src = in[bus * slots + c];
        float* dst = out[bus * slots + c];
        MDelay<float>* delay = delayed && d < DryDelays.GetCount() ? &DryDelays.GetItem(d++) : nullptr;
        if (!src || !dst)
          continue;
        if (delay)
          delay->ProcessSamples(src, dst, n);
        else if (src != dst)
          std::memmove(dst, src, sizeof(float) * std::size_t(n));
      }
  }
  for (int bus = pairBuses; bus < layout.outputBuses; ++bus)
    for (int c = 0; c < b; ++c)
      if (float* dst = out[bus * slots + c])
        std::memset(dst, 0, sizeof(float) * std::size_t(n));
  if (layout.gainReportChannels > 0)
    ProcessGainReport(this, GainReportPointers.GetData(), n, layout.gainReportChannels);
}

bool MAudioPlugin::IsFinished(float** in, float** out, int n)
{
  int const slots = std::max(0, int(ChannelsPerBus));
  int const b = ProcessedSlots(*this);
  bool loud = false;
  for (int bus = 0; bus < OutputBuses && !loud; ++bus)
    for (int c = 0; c < b && !loud; ++c)
      if (float const* channel = out[bus * slots + c])
        loud = MArray_IsAboveThresholdAbs_FloatPtr(channel, n, SilenceThreshold);
  if (in)
    for (int bus = 0; bus < InputBuses && !loud; ++bus)
      for (int c = 0; c < b && !loud; ++c)
        if (float const* channel = in[bus * slots + c])
          loud = MArray_IsAboveThresholdAbs_FloatPtr(channel, n, SilenceThreshold);
  if (loud)
  {
    Sleeping = 0;
    SilenceCountdown = 2 * RoundedRate(HostSampleRate);
    TailFlags.fetch_and(std::uint8_t(~1u), std::memory_order_relaxed);
    return false;
  }
  if (SilenceCountdown > 0)
    SilenceCountdown -= n;
  if (!IsTailStage())
  {
    if (SilenceCountdown > 0)
      return false;
    TailFlags.fetch_or(1, std::memory_order_relaxed);
    SilenceCountdown = GetSilenceDetectionSamples();
  }
  if (SilenceCountdown > 0)
    return false;
  if (IsFinishedReady())
    SilenceCountdown = AsleepMark;
  else if (SilenceCountdown != AsleepMark)
    return false;
  Sleeping = 1;
  return true;
}

void MAudioPlugin::UpdateScratchDemands()
{
  int const factor = std::max(1, OversamplingFactor);
  int const n = std::max(1, HostMaxBlockSize);
  int const b = std::max(1, ProcessingChannels);
  // Held at once per block: the private copy of every processed input (host rate) and the stereo copy of the
  // first bus (processing rate).
  // Reserved here rather than listed in ScratchDemands, which other parts of the plug-in fill for set-up too.
  MTemp::Reserve(int(sizeof(float)) * n * b * std::max(1, int(InputBuses)), 1);
  if (InputBuses > 0 && InputCopyScratch.GetCount() < n * b * InputBuses)
    InputCopyScratch.SetCountZeroIfChanged(n * b * InputBuses);
  MTemp::Reserve(int(sizeof(float)) * 2 * n * factor * std::max(1, int(InputBuses)), 1);
  if (AuditionDifference && AuditionScratch.GetCount() < n * factor)
    AuditionScratch.SetCountZeroIfChanged(n * factor);
  if (HostInterface)
    HostInterface->ReserveScratch(n);
  // Pieces never exceed the host block at the processing rate, so the reports fit without growing them.
  if (Meters && (HostingFlags & GainReportBits) != 0)
    PrepareGainReportBuffers(n * factor);
}
