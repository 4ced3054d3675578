// Modular voices: one record per voice holding one sub-voice per compiled processor, the forwarding of the core's
// voice operations to the modules, the per-module voice filter and the run of the compiled program for one voice.

#include "kernel/system/MException.h"
#include "modular/MAudioPluginModular.h"
#include "modular/MModularBuses.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace
{
  // The line must lie in 0 to 63, since a shift by 64 or more is undefined; Bit(3) is 8.
  // ProcessVoiceChunk therefore tests b >= 64 before it asks for a bit.
  constexpr std::uint64_t Bit(int line) noexcept
  {
    return std::uint64_t(1) << line;
  }

  /// A module's busy lock tried without waiting and, when had, its processing lock held shared for one step.
  class ModuleLocks
  {
  public:
    explicit ModuleLocks(MAudioPlugin& module) noexcept
        : m_busy(module.GetBusyLock()), m_processing(module.GetProcessingLock())
    {
      m_held = m_busy.Enter(false, 0, false);
      // Without the processing lock the busy lock goes back at once, so m_held is true only with
      // both locks in hand and the destructor can decide from it alone.
      if (m_held && !m_processing.Enter(true, 0, false))
      {
        m_busy.Exit(0);
        m_held = false;
      }
    }
    ~ModuleLocks()
    {
      if (m_held)
      {
        m_processing.Exit(0);
        m_busy.Exit(0);
      }
    }
    ModuleLocks(ModuleLocks const&) = delete;
    ModuleLocks& operator=(ModuleLocks const&) = delete;
    bool Held() const noexcept { return m_held; }

  private:
    MSynchronizer& m_busy;
    MSynchronizer& m_processing;
    bool m_held = false;
  };

  using MModularBuses::ClearBus;
  using MModularBuses::CopyBus;

  /// The space a module's sub-voice takes: its own record, at least a plain MVoiceData, aligned.
  int ReservedSize(MAudioPlugin& module)
  {
    // The null argument is the size query, as in ModularAllocateVoice. The result is raised to a
    // plain MVoiceData because that is what gets built in the same place when the module makes no
    // usable record.
    int const own = module.AllocateVoice(nullptr);
    return MAudioPluginModularBase::AlignVoiceSize(std::max(own, int(sizeof(MVoiceData))));
  }

  /// Runs a module's voice step, keeping its exceptions here: an MException ends the step quietly, others are
  /// reported. False when the step threw.
  template<class F>
  bool Guarded(char const* name, F&& step) noexcept
  {
    try
    {
      step();
      return true;
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException(MStringT<60>(name));
    }
    return false;
  }
} // namespace

// ---- The voice record -----------------------------------------------------------------------------------------------

MAudioPluginModularBase::MModularVoiceBase::~MModularVoiceBase()
{
  // Sub-voices are built in place inside this record's own block, so their destructors are called
  // by hand and no memory is freed for them. count covers only those that were really built.
  for (int i = 0; i < count; ++i)
    if (MVoiceData* sub = GetSubVoice(i))
      sub->~MVoiceData();
}

void MAudioPluginModularBase::MModularVoiceBase::Release()
{
  for (int i = 0; i < count; ++i)
    if (MVoiceData* sub = GetSubVoice(i))
      sub->Release();
}

MVoiceData* MAudioPluginModularBase::MModularVoiceBase::GetSubVoice(int i) const noexcept
{
  // Offsets count from the start of the table, not of the record: with a table of T bytes and a
  // first sub-voice of R bytes, sub-voice 0 lies at T and sub-voice 1 at T + R. An index at or
  // past count gives null, which the forwarding methods answer with false.
  if (i < 0 || i >= count || !offsets)
    return nullptr;
  return std::launder(reinterpret_cast<MVoiceData*>(reinterpret_cast<char*>(offsets) + offsets[i]));
}

MAudioPluginModular::MModularVoice::~MModularVoice()
{
  // The pool stays taken for the whole life of the record and goes back only here; a negative
  // poolIndex marks a voice that got none.
  if (poolOwner && poolIndex >= 0)
    poolOwner->ReturnVoicePool(poolIndex);
}

// ---- Allocation -----------------------------------------------------------------------------------------------------

template<class Voice>
int MAudioPluginModularBase::ModularAllocateVoice(MVoiceData* memory)
{
  // One block holds the whole voice: the aligned Voice record, an aligned table of n 32-bit
  // offsets, then one reserved area per module in processor order. The same arithmetic serves the
  // size query and the build, so a change to one part of the layout must reach both.
  static_assert(std::is_base_of_v<MModularVoiceBase, Voice>);
  int const n = GetProcessorCount();
  int const header = AlignVoiceSize(int(sizeof(Voice)));
  int const table = AlignVoiceSize(4 * n);
  int size = header + table;
  for (int j = 0; j < n; ++j)
    if (MSubPlugin* slot = GetProcessor(j))
      size += ReservedSize(*slot->plugin);
  if (!memory)
  {
    // The build call receives a block but no size, so the last answer is kept for the check
    // further down.
    m_answeredVoiceSize.store(size, std::memory_order_relaxed);
    return size;
  }

  auto* base = reinterpret_cast<char*>(memory);
  // The record is complete, with count 0, before any early return below. Release and the
  // destructor therefore find a valid object without sub-voices even when the build is refused.
  Voice* voice = ::new (static_cast<void*>(base)) Voice();
  std::int32_t const version = gridVersion.load(std::memory_order_acquire);
  voice->Owner = this;
  voice->GridVersion = version;
  voice->count = 0;
  voice->offsets = reinterpret_cast<std::int32_t*>(base + header);
  // The caller sized the block by the last answer; a program that grew since then would not fit.
  if (size > m_answeredVoiceSize.load(std::memory_order_relaxed))
  {
    // One less than the version just read cannot match it, so CurrentVoice gives null and
    // ProcessVoice answers 3, while the record can still be destroyed as usual.
    voice->GridVersion = version - 1;
    return size;
  }
  int offset = table;
  for (int j = 0; j < n; ++j)
  {
    MSubPlugin* slot = GetProcessor(j);
    if (!slot)
      break;
    MAudioPlugin& module = *slot->plugin;
    // The locks last for this one iteration: a module is held only while its size is asked and its
    // own sub-voice is built.
    ModuleLocks locks(module);
    if (!locks.Held())
    {
      // Set-up or a load holds the module: the voice cannot play this program.
      voice->GridVersion = version - 1;
      break;
    }
    int const reserved = ReservedSize(module);
    char* at = base + header + offset;
    voice->offsets[j] = offset;
    int built = 0;
    if (!Guarded("MAudioPluginModularBase::ModularAllocateVoice",
                 [&] { built = module.AllocateVoice(reinterpret_cast<MVoiceData*>(at)); }))
      built = 0;
    // The module's answer counts only when it lies between sizeof(MVoiceData) and the reserved
    // size. A 0, also the value after an exception, puts a plain MVoiceData there instead, so
    // every slot up to count holds a real object.
    MVoiceData* sub = built >= int(sizeof(MVoiceData)) && built <= reserved
                          ? std::launder(reinterpret_cast<MVoiceData*>(at))
                          : ::new (static_cast<void*>(at)) MVoiceData();
    sub->Owner = &module;
    // Each sub-voice starts inactive; CreateVoice_ switches it on when its module accepts the
    // note.
    sub->Active = 0;
    // Raised only once the sub-voice at j exists, so a break at a later module leaves count at the
    // number built, and ProcessVoice sees the difference from the processor count.
    voice->count = j + 1;
    offset += reserved;
  }
  return size;
}

template int MAudioPluginModularBase::ModularAllocateVoice<MAudioPluginModular::MModularVoice>(MVoiceData*);

int MAudioPluginModular::AllocateVoice(MVoiceData* memory)
{
  int const size = ModularAllocateVoice<MModularVoice>(memory);
  if (!memory)
    return size;
  auto* voice = static_cast<MModularVoice*>(static_cast<MModularVoiceBase*>(memory));
  voice->poolOwner = this;
  // Only a voice that is still current takes a pool. The pools are limited in number, and a stale
  // voice would hold one without ever using it.
  if (voice->GridVersion == gridVersion.load(std::memory_order_acquire))
  {
    voice->pool = TakeVoicePool(voice->poolIndex);
    // No pool free: as under a taken busy lock, the voice cannot play.
    if (!voice->pool)
      voice->GridVersion -= 1;
  }
  return size;
}

// ---- Voice pools ----------------------------------------------------------------------------------------------------

void MAudioPluginModular::PrepareVoicePools(int lines, int channels, int stride, int length)
{
  // The set of pools only grows. With 8 pools present and 4 wanted, all 8 are reallocated to the
  // new layout; with 2 present and 4 wanted, 2 are reallocated and 2 added.
  int const wanted = std::min(GetVoiceCapacity(), MaxVoicePools);
  int const have = m_voicePoolCount.load(std::memory_order_acquire);
  // Under the set-up locks no voice runs, and the compile that follows makes every voice stale.
  for (int i = 0; i < have; ++i)
    m_voicePools[std::size_t(i)]->buffers.Allocate(lines, channels, stride, length);
  for (int i = have; i < wanted; ++i)
  {
    auto pool = std::make_unique<VoicePool>();
    pool->buffers.Allocate(lines, channels, stride, length);
    m_voicePools[std::size_t(i)] = std::move(pool);
    // The count is published after the pointer is stored. Its release order pairs with the acquire
    // load in TakeVoicePool, so a reader that sees index i counted also sees the pool behind it.
    m_voicePoolCount.store(i + 1, std::memory_order_release);
  }
}

MAudioPluginModular::MTempBuffers* MAudioPluginModular::TakeVoicePool(std::int32_t& index) noexcept
{
  int const count = m_voicePoolCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
  {
    VoicePool& pool = *m_voicePools[std::size_t(i)];
    // A failed exchange overwrites expected with true, so it has to start as false again for every
    // pool.
    bool expected = false;
    // The exchange tests and claims the flag in one step, so two threads that allocate voices at
    // once cannot both get pool i.
    if (pool.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    {
      index = i;
      return &pool.buffers;
    }
  }
  index = -1;
  return nullptr;
}

void MAudioPluginModular::ReturnVoicePool(std::int32_t index) noexcept
{
  // An index of -1 is ignored. The release store pairs with the exchange in TakeVoicePool, so the
  // next taker sees everything the previous voice wrote to the buffers.
  if (index >= 0 && index < m_voicePoolCount.load(std::memory_order_acquire))
    m_voicePools[std::size_t(index)]->taken.store(false, std::memory_order_release);
}

int MAudioPluginModular::GetFreeVoicePoolCount() const noexcept
{
  // The flags are read one after another without a lock, so the result is a snapshot that may be
  // out of date when voices are allocated or destroyed meanwhile.
  int const count = m_voicePoolCount.load(std::memory_order_acquire);
  int free = 0;
  for (int i = 0; i < count; ++i)
    free += m_voicePools[std::size_t(i)]->taken.load(std::memory_order_acquire) ? 0 : 1;
  return free;
}

// ---- Forwarding -----------------------------------------------------------------------------------------------------

MAudioPluginModularBase::MModularVoiceBase* MAudioPluginModularBase::CurrentVoice(MVoiceData* voice) const noexcept
{
  // The Owner test comes before the cast because only records built by this host have the
  // MModularVoiceBase layout. The version test refuses voices built for an earlier program, whose
  // sub-voices no longer correspond to the processors.
  if (!voice || voice->Owner != this || voice->GridVersion != gridVersion.load(std::memory_order_acquire))
    return nullptr;
  return static_cast<MModularVoiceBase*>(voice);
}

bool MAudioPluginModularBase::IsVoiceEnabledForModule(int processor, MVoiceInfo const&, MVoiceData*)
{
  MSubPlugin* slot = GetProcessor(processor);
  return slot && slot->plugin->Bypass.GetState() == 0;
}

bool MAudioPluginModularBase::CreateVoice(MVoiceInfo const& info, MVoiceData* voice)
{
  MModularVoiceBase* v = CurrentVoice(voice);
  if (!v)
    return false;
  int const n = GetProcessorCount();
  // The first module that is missing, locked or without a sub-voice ends the creation with false,
  // and sub-voices already started stay active. A module that merely declines the note does not
  // count as a failure.
  for (int i = 0; i < n; ++i)
    if (!CreateVoice_(info, voice, i))
      return false;
  return true;
}

bool MAudioPluginModularBase::CreateVoice_(MVoiceInfo const& info, MVoiceData* voice, int i)
{
  auto* v = static_cast<MModularVoiceBase*>(voice);
  MSubPlugin* slot = GetProcessor(i);
  MVoiceData* sub = v->GetSubVoice(i);
  if (!slot || !sub)
    return false;
  MAudioPlugin& module = *slot->plugin;
  ModuleLocks locks(module);
  if (!locks.Held())
    return false;
  if (IsVoiceEnabledForModule(i, info, voice))
  {
    // Active is set before the module's own CreateVoice runs and taken back when that answers
    // false or throws; in the latter case created has kept its false.
    sub->Active = 1;
    bool created = false;
    Guarded("MAudioPluginModularBase::CreateVoice", [&] { created = module.CreateVoice(info, sub); });
    if (!created)
      sub->Active = 0;
  }
  else
    sub->Active = 0;
  // True means that the module could be reached, not that it plays the voice; Active tells that.
  return true;
}

namespace
{
  /// The shape of release, stop, restart and kill: every active sub-voice of a free module.
  template<class Step>
  bool ForwardToModule(MAudioPluginModularBase& host, MVoiceData* voice, int i, char const* name, Step step)
  {
    auto* v = static_cast<MAudioPluginModularBase::MModularVoiceBase*>(voice);
    MAudioPluginWithFX::MSubPlugin* slot = host.GetProcessor(i);
    MVoiceData* sub = v->GetSubVoice(i);
    if (!slot || !sub)
      return false;
    MAudioPlugin& module = *slot->plugin;
    ModuleLocks locks(module);
    if (!locks.Held())
      return false;
    // An inactive sub-voice is skipped but still answers true. Active itself is left as it is, so
    // a released or stopped sub-voice goes on being processed.
    if (sub->Active)
      Guarded(name, [&] { step(module, sub); });
    return true;
  }
} // namespace

bool MAudioPluginModularBase::ReleaseVoice_(MVoiceInfo const& info, MVoiceData* voice, int i)
{
  return ForwardToModule(*this, voice, i, "MAudioPluginModularBase::ReleaseVoice",
                         [&](MAudioPlugin& m, MVoiceData* sub) { m.ReleaseVoice(info, sub); });
}

bool MAudioPluginModularBase::StopVoice_(MVoiceInfo const& info, MVoiceData* voice, int i)
{
  return ForwardToModule(*this, voice, i, "MAudioPluginModularBase::StopVoice",
                         [&](MAudioPlugin& m, MVoiceData* sub) { m.StopVoice(info, sub); });
}

bool MAudioPluginModularBase::RestartVoice_(MVoiceInfo const& info, MVoiceData* voice, int i)
{
  return ForwardToModule(*this, voice, i, "MAudioPluginModularBase::RestartVoice",
                         [&](MAudioPlugin& m, MVoiceData* sub) { m.RestartVoice(info, sub); });
}

bool MAudioPluginModularBase::KillVoice_(MVoiceInfo const& info, MVoiceData* voice, int i)
{
  return ForwardToModule(*this, voice, i, "MAudioPluginModularBase::KillVoice",
                         [&](MAudioPlugin& m, MVoiceData* sub) { m.KillVoice(info, sub); });
}

void MAudioPluginModularBase::ReleaseVoice(MVoiceInfo const& info, MVoiceData* voice)
{
  // The single results are dropped here, so a locked module misses this step while the remaining
  // ones still get it. Stop, restart and kill below work the same way.
  if (CurrentVoice(voice))
    for (int i = 0, n = GetProcessorCount(); i < n; ++i)
      ReleaseVoice_(info, voice, i);
}

void MAudioPluginModularBase::StopVoice(MVoiceInfo const& info, MVoiceData* voice)
{
  if (CurrentVoice(voice))
    for (int i = 0, n = GetProcessorCount(); i < n; ++i)
      StopVoice_(info, voice, i);
}

void MAudioPluginModularBase::RestartVoice(MVoiceInfo const& info, MVoiceData* voice)
{
  if (CurrentVoice(voice))
    for (int i = 0, n = GetProcessorCount(); i < n; ++i)
      RestartVoice_(info, voice, i);
}

void MAudioPluginModularBase::KillVoice(MVoiceInfo const& info, MVoiceData* voice)
{
  if (CurrentVoice(voice))
    for (int i = 0, n = GetProcessorCount(); i < n; ++i)
      KillVoice_(info, voice, i);
}

void MAudioPluginModularBase::ProcessVoicesBefore(int samples)
{
  // Pending changes are announced before the block's own preparation and before any module is
  // prepared, so the modules start from the current state.
  if (TakeChanged())
    AnyChangeNotify();
  PreProcessAudioInitial(samples);
  for (int i = 0, n = GetProcessorCount(); i < n; ++i)
    if (MSubPlugin* slot = GetProcessor(i))
    {
      // Once per block on this thread: parallel voices must not each rewrite the module's transport.
      slot->plugin->Full_Process_MIDIState(transport);
      slot->plugin->ProcessVoicesBefore(samples);
    }
}

bool MAudioPluginModular::IsVoiceEnabledForModule(int processor, MVoiceInfo const& info, MVoiceData*)
{
  if (processor < 0 || processor >= processors.GetCount())
    return false;
  MModularSubPlugin const& slot = *processors[processor]->module;
  // Channel 0 of the slot accepts every channel. The slot counts from 1 and the note from 0, so a
  // slot set to 3 takes notes with info.Channel 2.
  if (slot.MIDIChannel != 0 && slot.MIDIChannel != info.Channel + 1)
    return false;
  if (info.Note < slot.NoteMin || info.Note > slot.NoteMax)
    return false;
  if (!(IsSustainDown() ? slot.voiceSustainDown : slot.voiceSustainUp))
    return false;
  // std::clamp passes a NaN through, and turning a NaN into an int is undefined, so it becomes 0
  // first.
  double const velocity = std::isnan(info.Velocity) ? 0.0 : std::clamp(info.Velocity, 0.0, 1.0);
  // The slot limits are on the 0 to 127 scale and include both ends: a velocity of 0.1 gives 12.7
  // and so 13, which passes a range of 13 to 127.
  int const v = int(std::rint(velocity * 127.0));
  if (v < slot.TVelocityOn || v > slot.TVelocityMax)
    return false;
  return slot.plugin->Bypass.GetState() == 0;
}

// ---- Processing -----------------------------------------------------------------------------------------------------

int MAudioPluginModular::ProcessVoice(MVoiceInfo const& info, MVoiceData* voice, float** inputs, float** outputs,
                                      int samples, char ownBuffers)
{
  auto* base = CurrentVoice(voice);
  if (!base)
    return 3;
  auto& v = static_cast<MModularVoice&>(*base);
  // A count below the processor count means the build stopped early at a module. Running the rest
  // would leave lines unwritten that later modules read, so the whole voice is refused.
  if (v.count != processors.GetCount())
    return 3;
  if (samples <= 0 || !outputs)
    return 0;
  // The compiled links address buffer pairs by number, so a voice's own pool must have as many
  // pairs as the host's set.
  if (ownBuffers && (!v.pool || v.pool->GetPairCount() != tempBuffers.GetPairCount()))
    return 3;
  // A bus takes at least two pointer slots even when mono: ChannelsPerBus 1 gives stride 2, and
  // BaseChannelCount then decides whether one or both are processed.
  int const stride = std::max(int(ChannelsPerBus), 2);
  int const channels = std::clamp(int(BaseChannelCount), 1, stride);
  int const outBuses = std::max(0, int(OutputBuses));
  if (stride != m_channelStride || channels != m_channelCount || m_blockCapacity <= 0 ||
      std::max(std::max(0, int(InputBuses)), outBuses) * stride > MaxPointerSlots)
  {
    // The program was built for another layout: silence until the next set-up compiles again.
    for (int b = 0; b < outBuses; ++b)
      ClearBus(outputs, b, stride, channels, samples);
    return 0;
  }
  if (samples <= m_blockCapacity)
    return ProcessVoiceChunk(info, v, inputs, outputs, samples, ownBuffers);
  int const inBuses = inputs ? std::max(0, int(InputBuses)) : 0;
  float* pieceIn[MaxPointerSlots] = {};
  float* pieceOut[MaxPointerSlots] = {};
  // The buffers hold m_blockCapacity samples, so longer blocks run in pieces: with a capacity of
  // 512, 1200 samples become 512, 512 and 176 at offsets 0, 512 and 1024.
  for (int done = 0; done < samples; done += m_blockCapacity)
  {
    // Null channels stay null; adding the offset to them would make pointers that pass later null
    // tests.
    for (int i = 0; i < inBuses * stride; ++i)
      pieceIn[i] = inputs[i] ? inputs[i] + done : nullptr;
    for (int i = 0; i < outBuses * stride; ++i)
      pieceOut[i] = outputs[i] ? outputs[i] + done : nullptr;
    int const r = ProcessVoiceChunk(info, v, inputs ? pieceIn : nullptr, pieceOut,
                                    std::min(m_blockCapacity, samples - done), ownBuffers);
    if (r == 3)
      return 3;
  }
  return 0;
}

int MAudioPluginModular::ProcessVoiceChunk(MVoiceInfo const& info, MModularVoice& voice, float** inputs,
                                           float** outputs, int samples, char ownBuffers) noexcept
{
  int const stride = m_channelStride;
  int const channels = m_channelCount;
  int const inBuses = inputs ? std::max(0, int(InputBuses)) : 0;
  int const outBuses = std::max(0, int(OutputBuses));
  int const n = processors.GetCount();
  // An empty grid passes its inputs on. With one input bus and two output buses, bus 0 is copied
  // and bus 1 cleared.
  if (n == 0)
  {
    for (int b = 0; b < outBuses; ++b)
    {
      if (b < inBuses)
        CopyBus(inputs, outputs, b, stride, channels, samples);
      else
        ClearBus(outputs, b, stride, channels, samples);
    }
    return 0;
  }
  // Parallel voices write to their own pool, since sharing the host's buffers would mix their
  // signals; serial voices run one at a time on the host's set.
  MTempBuffers* pool = ownBuffers ? voice.pool : &tempBuffers;
  // This copy outlasts the clearing further down only when bus 0 is marked in m_directBuses and
  // latencyActive is off.
  if (inBuses > 0 && passInput && outBuses > 0)
    CopyBus(inputs, outputs, 0, stride, channels, samples);
  ProcessingParams params{this, inputs, outputs, samples, channels, stride, pool};
  // Only a 3 ends the chunk. Other results, such as the 1 of a bypassed module with DWB set, let
  // the next processor run.
  for (int i = 0; i < n; ++i)
    if (processors[i]->ProcessVoice(info, voice.GetSubVoice(i), params, ownBuffers) == 3)
      return 3;
  // As in the block path: buses no line writes whole start from silence before the mixes.
  for (int b = 0; b < outBuses; ++b)
    if (latencyActive || b >= 64 || !(m_directBuses & Bit(b)))
      ClearBus(outputs, b, stride, channels, samples);
  // Besides saving work, this keeps the modulo below from dividing by zero.
  if (outBuses < 1)
    return 0;
  for (LineMix const& m : lineMixes)
  {
    int const bus = m.line % outBuses;
    for (int ch = 0; ch < channels; ++ch)
      if (float* dst = outputs[bus * stride + ch])
        MVectorDSP::Add(pool->Get(m.bufferLine * stride + ch, m.bufferSelect), dst, dst, samples);
  }
  return 0;
}

void MAudioPluginModular::Processor::ResolveVoicePointers(ProcessingParams const& params, MTempBuffers* pool,
                                                          float** in, float** out) const noexcept
{
  // The compiled pointers are the host's line buffers; a voice's own pool replaces them first, so that the mirrors
  // below copy the pool's.
  if (pool)
    for (PoolLink const& link : poolLinks)
      (link.output ? out : in)[link.pointer] = pool->Get(link.pair, link.select);
  WriteBlockLinks(params, in, out, nullptr);
}

int MAudioPluginModular::Processor::ProcessVoice(MVoiceInfo const& info, MVoiceData* subVoice, ProcessingParams& params,
                                                 char ownBuffers) noexcept
{
  MModularSubPlugin& slot = *module;
  MAudioPlugin& plugin = *slot.plugin;
  bool const bypassed = plugin.Bypass.GetState() != 0;
  if (slot.DWB && bypassed)
    return 1;
  int const stride = params.channelStride;
  int const channels = params.channelCount;
  int const n = params.sampleCount;
  int const inputs = inputBufferBase.GetCount();
  int const outputs = outputBufferBase.GetCount();
  // The local arrays have MaxPointerSlots entries, and the loops below index them by j * stride +
  // ch. Both limits are checked before anything is copied.
  if (inputPointers.GetCount() > MaxPointerSlots || outputPointers.GetCount() > MaxPointerSlots ||
      inputs * stride > inputPointers.GetCount() || outputs * stride > outputPointers.GetCount())
    return 3;

  // Local copies: voices may run at once on several threads, so the compiled lists stay as they are.
  float* in[MaxPointerSlots];
  float* out[MaxPointerSlots];
  std::copy_n(inputPointers.GetData(), inputPointers.GetCount(), in);
  std::copy_n(outputPointers.GetData(), outputPointers.GetCount(), out);
  ResolveVoicePointers(params, ownBuffers ? params.buffers : nullptr, in, out);
  auto clearOutputs = [&]
  {
    for (int j = 0; j < outputs; ++j)
      for (int ch = 0; ch < channels; ++ch)
        if (float* x = out[j * stride + ch])
          MVectorDSP::Clear(x, n);
  };

  if (subVoice && subVoice->Active)
  {
    try
    {
      // Serial voices follow the host's transport here; parallel ones had it once per block before the voices.
      if (!ownBuffers)
        plugin.Full_Process_MIDIState(host->transport);
      // A bypassed module without DWB falls through to the pass-through at the end, although its
      // sub-voice is active.
      if (!bypassed)
      {
        int const result = plugin.Full_ProcessVoice(info, subVoice, inputs > 0 ? in : nullptr, out, n, ownBuffers != 0);
        // A muted module still runs, so its voice state moves on and its result counts; only its
        // output is silenced.
        if (slot.Mute)
          clearOutputs();
        return result;
      }
    }
    catch (MException const&)
    {
      return 3;
    }
    catch (...)
    {
      MReportSystemException(MStringT<60>("MAudioPluginModular::Processor::Process plugin"));
      return 3;
    }
  }

  // The module does not play this voice: its inputs pass.
  if (slot.Mute || inputs == 0)
  {
    clearOutputs();
    return 0;
  }
  // Each output takes the input of the same number, and outputs beyond the last input are cleared.
  // With one input and two outputs, output 0 gets the copy and output 1 silence.
  for (int j = 0; j < outputs; ++j)
    for (int ch = 0; ch < channels; ++ch)
    {
      float* y = out[j * stride + ch];
      if (!y)
        continue;
      float const* x = j < inputs ? in[j * stride + ch] : nullptr;
      if (x)
      {
        // Input and output may be the same buffer; the signal is then already in place.
        if (x != y)
          MPerformancePrimitives::Copy(x, y, n);
      }
      else
        MVectorDSP::Clear(y, n);
    }
  return 0;
}
