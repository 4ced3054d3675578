// The modular host's routing compiler and its block processing. The compiler turns the grid into a flat program
// (processors with resolved channel pointers, per-column latency compensation, line mixes into the outputs); the
// audio thread only runs that program. Compiles hold the busy and processing locks exclusively, so a block either
// runs a whole program or passes dry.

#include "audio/kernels/MKernels.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "modular/MAudioPluginModular.h"
#include "modular/MModularBuses.h"
#include "plugin/control/MMultiParameter.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
  constexpr int MaxLines = MAudioPluginModular::MaxLineCount;
  constexpr std::uint64_t Bit(int line) noexcept { return std::uint64_t(1) << line; }

  /// Where a line's current signal sits: the plug-in input entering at `line` (column −1) or the buffers of `line`,
  /// written in `column`.
  struct LineSource
  {
    int line = -1;
    int column = -1;
  };

  using MModularBuses::ClearBus;
  using MModularBuses::CopyBus;
}

// ---- Line buffer pool ----------------------------------------------------------------------------------------------

bool MAudioPluginModular::MTempBuffers::Allocate(int lines, int channels, int stride, int samples)
{
  lines = std::max(lines, 0);
  stride = std::max(stride, 1);
  channels = std::clamp(channels, 0, stride);
  samples = std::max(samples, 0);
  int const perLine = std::max(channels, stride);
  int const count = lines * perLine;
  bool changed = count != GetPairCount() || samples != length;
  // Growing the list moves the pairs' array, not the sample buffers the program points at.
  pairs.resize(std::size_t(count));
  for (int line = 0; line < lines; ++line)
    for (int ch = 0; ch < perLine; ++ch)
      for (MStaticList<float, 0>& buffer : pairs[std::size_t(line * perLine + ch)].buffer)
      {
        float const* before = buffer.GetData();
        if (ch < channels)
        {
          if (buffer.GetCount() < samples)
            buffer.SetCountZeroIfChanged(samples);
        }
        else
          buffer.Clear();
        changed = changed || buffer.GetData() != before;
      }
  length = samples;
  return changed;
}

// ---- Set-up and latency --------------------------------------------------------------------------------------------

void MAudioPluginModular::Setup_Locked()
{
  MAudioPluginWithFX::Setup_Locked();
  InitFeedback();
  int const stride = std::max(int(ChannelsPerBus), 2);
  int const channels = std::clamp(int(BaseChannelCount), 1, stride);
  // The pool and the scratch hold the largest piece the core hands over; the spectral modules ask for more.
  int const length = std::max({int(SpectralFrameSize), 1024, int(MaxBlockSize)});
  bool moved = tempBuffers.Allocate(m_gridLines, std::max(channels, 2), stride, length);
  // Voices are the core's: a plug-in plays them from MIDI notes only with the instrument flag, and a grid with no
  // host above may be run per voice by its caller. A grid nested in an effect is never asked for a voice: it holds
  // no pools (each as large as the line buffers).
  if ((!Parent && voicesFromCaller) || HasStructureFlag(Instrument) || GetTopmost().HasStructureFlag(Instrument))
    PrepareVoicePools(m_gridLines, std::max(channels, 2), stride, length);
  if (m_scratch.GetCount() < length)
    m_scratch.SetCountZeroIfChanged(length);
  if (m_silence.GetCount() < length)
    m_silence.SetCountZeroIfChanged(length);
  m_blockCapacity = length;
  if (moved || channels != m_channelCount || stride != m_channelStride)
    ++m_layoutRevision;
  if (MPluginFeedbackState* feed = GetRootRecord().Feedback.get())
  {
    feed->MarkAllEmpty();
    for (int i = 0; i < MPluginFeedbackState::ChannelCount; ++i)
      feed->GetChannel(i).Reserve(length, stride);
  }
  ProcessGrid(false);
}

bool MAudioPluginModular::UpdateLatencyCompensation()
{
  std::int32_t const latency = gridLatency;
  try
  {
    // The compile may set up a slot's module, whose parameters the outer plug-ins' multi-parameters write on the
    // audio thread under the topmost plug-in's locks alone: a nested grid takes those first, as ProcessGridAndUpdate
    // does, then its own. Both busy locks are only tried: a held one makes the core ask again later.
    MAudioPlugin& top = GetTopmost();
    MTryLocker topBusy(top.GetBusyLock(), 1, false, false);
    if (!topBusy.Held())
      return false;
    MLockerT<1> processing(top.GetProcessingLock());
    MTryLocker ownBusy(GetBusyLock(), 1, false, false);
    if (!ownBusy.Held())
      return false;
    ProcessGrid(false);
  }
  catch (MException const&)
  {
    return false;
  }
  if (gridLatency != latency)
  {
    MOnNotifyParams record;
    record.Sender = this;
    OnLatencyChange.ExecuteImmediately(record);
  }
  return true;
}

MAudioPluginWithFX::MSubPlugin* MAudioPluginModular::GetProcessor(int i)
{
  return i >= 0 && i < processors.GetCount() ? processors[i]->module : nullptr;
}

void MAudioPluginModular::DeleteProgram() noexcept
{
  processors.Clear();
  lineMixes.Clear(true);
  passInput = false;
  m_directBuses = 0;
}

// ---- The compiler ------------------------------------------------------------------------------------------------

namespace
{
  /// The pointers a block rewrites for processor `p`: its ends on host channels, and in a mono layout every second
  /// channel, which mirrors the first.
  void LinkBlockPointers(MAudioPluginModular::Processor& p, int channels, int stride)
  {
    using Link = MAudioPluginModular::Processor::BlockLink;
    using PoolLink = MAudioPluginModular::Processor::PoolLink;
    p.blockLinks.Clear();
    p.poolLinks.Clear();
    auto add = [&p](int pointer, int channel, Link::Kind kind)
    { p.blockLinks.Add(Link{std::int16_t(pointer), std::int16_t(channel), kind}); };
    auto addPool = [&p](int pointer, int pair, int select, bool output)
    {
      p.poolLinks.Add(PoolLink{std::int16_t(pointer), std::int16_t(pair), std::uint8_t(select & 1),
                               std::uint8_t(output ? 1 : 0)});
    };
    for (int k = 0; k < p.inputBufferBase.GetCount(); ++k)
    {
      int const base = k * stride;
      if (p.inputHostIndex[base] >= 0)
        for (int ch = 0; ch < channels; ++ch)
          add(base + ch, p.inputHostIndex[base + ch], Link::HostInput);
      else
        for (int ch = 0; ch < channels; ++ch)
          addPool(base + ch, p.inputBufferBase[k] + ch, p.inputBufferSelect[k], false);
      if (channels == 1)
        add(base + 1, 0, Link::MirrorInput);
    }
    for (int j = 0; j < p.outputBufferBase.GetCount(); ++j)
    {
      int const base = j * stride;
      bool const host = p.outputHostIndex[base] >= 0;
      if (host)
        for (int ch = 0; ch < channels; ++ch)
          add(base + ch, p.outputHostIndex[base + ch], Link::HostOutput);
      else
        for (int ch = 0; ch < channels; ++ch)
          addPool(base + ch, p.outputBufferBase[j] + ch, p.outputBufferSelect[j], true);
      if (channels == 1)
        add(base + 1, 0, host ? Link::MonoHostOutput : Link::MirrorOutput);
    }
  }
}


void MAudioPluginModular::ProcessGrid(bool setupModules)
{
  if (tempBuffers.GetPairCount() == 0)
    return;
  std::int32_t idle = 0;
  if (!compileGuard.compare_exchange_strong(idle, 1))
    return;
  struct Release
  {
    std::atomic<std::int32_t>& Guard;
    ~Release() { Guard.store(0); }
  } release{compileGuard};
  MAudioPlugin& owner = HasStructureFlag(Instrument) ? GetTopmost() : *this;
  MLockerT<1> busy(owner.GetBusyLock());
  MLockerT<1> processing(owner.GetProcessingLock());
  int const revision = m_layoutRevision;
  // With nothing to route the input passes, and neither the set-up nor the structure update follows.
  if (!CompileLocked(setupModules))
    return;
  if (setupModules)
  {
    Setup();
    // A set-up that moved the line buffers or changed the channels leaves the program pointing at the old ones.
    if (m_layoutRevision != revision)
      CompileLocked(false);
  }
  UpdateModularStructures();
}

bool MAudioPluginModular::CompileLocked(bool setupModules)
{
  int const lines = std::min(m_gridLines, MaxLines);
  int const S = SlotsPerLine;
  int const stride = std::max(int(ChannelsPerBus), 2);
  int const channels = std::clamp(int(BaseChannelCount), 1, stride);
  int const inBuses = std::max(0, int(InputBuses));
  int const outBuses = std::max(0, int(OutputBuses));
  m_channelCount = channels;
  m_channelStride = stride;
  DeleteProgram();
  // The pool follows the grid and the layout at set-up; a grid grown since then gets nothing routed beyond it.
  int const pooledLines = tempBuffers.GetPairCount() / stride;

  bool anyActive = false;
  for (MSubPlugin* holder : subPlugins)
  {
    auto& slot = static_cast<MModularSubPlugin&>(*holder);
    slot.routingActive = slot.enabled.GetState() != 0 ? 1 : 0;
    // A slot enabled since the last set-up is set up before anything routes it (with setupModules the loop below
    // sets up every slot it routes).
    if (slot.routingActive && !setupModules)
      slot.SetupIfPending();
    anyActive = anyActive || slot.routingActive;
  }
  if (!anyActive || pooledLines < lines)
  {
    passInput = !anyActive;
    m_directBuses = passInput ? 1 : 0;
    gridLatency = 0;
    latencyActive = false;
    gridVersion.fetch_add(1);
    // A grid grown since the last set-up routes nothing until the set-up that follows has sized the pool.
    return anyActive;
  }

  std::array<std::uint64_t, SlotsPerLine + 1> live{}, stolen{}, written{};
  std::uint64_t outputsOn = 0;
  for (int l = 0; l < lines; ++l)
    if (l >= outputSettings.GetCount() || outputSettings[l] != 0)
      outputsOn |= Bit(l);
  auto backward = [&](std::uint64_t atOutput)
  {
    live[S] = atOutput;
    stolen[S] = written[S] = 0;
    for (int c = S - 1; c >= 0; --c)
    {
      live[c] = stolen[c] = written[c] = 0;
      for (int l = 0; l < lines; ++l)
      {
        MModularSubPlugin* x = GetCell(l, c);
        if (x && x->routingActive)
        {
          x->Initialize(l);
          if (x->MaskOut & live[c + 1])
          {
            live[c] |= x->MaskIn;
            stolen[c] |= x->MaskInSteal;
            written[c] |= x->MaskOut;
          }
        }
        else
          live[c] |= live[c + 1] & Bit(l);
      }
    }
  };
  backward(outputsOn);

  if (inBuses < 1)
  {
    // Without audio input a module can only read what an earlier column wrote.
    std::uint64_t carried = 0;
    for (int c = 0; c < S; ++c)
    {
      std::uint64_t const before = carried;
      for (int l = 0; l < lines; ++l)
      {
        MModularSubPlugin* x = GetCell(l, c);
        if (!x || !x->routingActive)
          continue;
        bool const hasInputs = x->descriptor->inputCount != 0;
        if ((x->MaskIn & ~before) != 0 || (x->MaskIn == 0 && hasInputs))
        {
          x->routingActive = 0;
          carried &= ~x->MaskOut;
        }
        else
          carried |= x->MaskOut;
      }
      live[c + 1] &= carried;
    }
    backward(live[S]);
  }

  // Where each input bus enters and which lines carry it.
  std::array<LineSource, MaxLines> source{};
  std::array<bool, MaxLines> isEntry{};
  for (int i = 0; i < inBuses; ++i)
  {
    int const entry = inBuses < 2 ? 0 : inBuses == 2 ? (i == 0 ? 0 : 3) : i;
    if (entry < lines)
    {
      source[entry] = {entry, -1};
      isEntry[entry] = true;
    }
  }
  for (int l = 1; l < lines; ++l)
    if (!isEntry[l])
      source[l] = source[l - 1];
  auto busOf = [inBuses](int entry) -> int
  {
    if (entry < 0 || inBuses < 2)
      return 0;
    if (inBuses == 2)
      return entry == 3 ? 1 : 0;
    return entry % inBuses;
  };

  std::array<int, MaxLines> processedAt, bufferSelect{}, producerOutput{}, lineLatency{};
  std::array<Processor*, MaxLines> producer{};
  std::array<bool, MaxLines> lineRead{};
  processedAt.fill(-1);
  int total = 0;
  // Per compensation the buffer of each line it delays, to find the buffers nothing touches once the program stands.
  std::vector<std::pair<LatencyCompensation*, std::array<int, MaxLines>>> delayed;

  for (int c = 0; c < S; ++c)
  {
    std::array<LineSource, MaxLines> nextSource = source;
    std::array<int, MaxLines> nextProcessedAt = processedAt;
    lineLatency.fill(0);
    written[c] = 0;
    int columnLatency = 0;
    Processor* last = nullptr;

    for (int l = 0; l < lines; ++l)
    {
      MModularSubPlugin* x = GetCell(l, c);
      if (!x || !x->routingActive || (x->MaskOut & live[c + 1]) == 0)
        continue;
      bool const hasInputs = x->descriptor->inputCount != 0;
      if ((x->MaskIn & live[c]) == 0 && hasInputs)
        continue;
      written[c] |= x->MaskOut;

      auto* p = new Processor(*this, *x);
      processors.Add(p);
      last = p;
      if (setupModules)
        x->Setup();
      int const latency = std::max(0, x->plugin->GetFull_Latency());
      x->moduleLatency = latency;
      columnLatency = std::max(columnLatency, latency);

      int const inputs = std::clamp(int(x->InputCount), 0, lines);
      p->inputPointers.AddMultiple(inputs * stride, nullptr);
      p->inputHostIndex.AddMultiple(inputs * stride, -1);
      p->inputBufferBase.AddMultiple(inputs, 0);
      p->inputBufferSelect.AddMultiple(inputs, 0);
      int previous = l;
      for (int k = 0; k < inputs; ++k)
      {
        int const index = k < x->InputIndex.GetCount() ? x->InputIndex[k] : -1;
        int s = index >= 0 && index < lines ? index : l;
        if (index < 0 && k > 0 && x->descriptor->inputCount == 2)
          s = previous;
        previous = s;
        if (source[s].column >= 0)
        {
          int const from = source[s].line;
          lineRead[from] = true;
          for (int ch = 0; ch < channels; ++ch)
            p->inputPointers[k * stride + ch] = tempBuffers.Get(from * stride + ch, bufferSelect[from]);
          p->inputBufferBase[k] = from * stride;
          p->inputBufferSelect[k] = bufferSelect[from];
        }
        else
        {
          int const bus = busOf(source[s].line);
          for (int ch = 0; ch < channels; ++ch)
            p->inputHostIndex[k * stride + ch] = bus * stride + ch;
        }
      }
      x->activeInputCount = inputs;

      int const outputs = std::clamp(int(x->OutputCount), 0, lines);
      p->outputPointers.AddMultiple(outputs * stride, nullptr);
      p->outputHostIndex.AddMultiple(outputs * stride, -1);
      p->outputBufferBase.AddMultiple(outputs, 0);
      p->outputBufferSelect.AddMultiple(outputs, 0);
      for (int j = 0; j < outputs; ++j)
      {
        int const index = j < x->OutputIndex.GetCount() ? x->OutputIndex[j] : -1;
        int const o = index >= 0 && index < lines ? index : l;
        lineLatency[o] = latency;
        producer[o] = p;
        producerOutput[o] = j;
        lineRead[o] = false;
        int const fresh = 1 - bufferSelect[o];
        for (int ch = 0; ch < channels; ++ch)
          p->outputPointers[j * stride + ch] = tempBuffers.Get(o * stride + ch, fresh);
        p->outputBufferBase[j] = o * stride;
        p->outputBufferSelect[j] = fresh;
      }
      x->activeOutputCount = outputs;

      // Stored channel and note settings are outside input: channel 1..16 or all, notes within 0..127.
      x->midiInputEnabled = x->EnableMIDIInput ? 1 : 0;
      x->midiChannelMask =
          x->MIDIChannel >= 1 && x->MIDIChannel <= 16 ? std::uint16_t(1u << (x->MIDIChannel - 1)) : 0xffff;
      x->midiNoteLow = std::uint8_t(std::clamp(int(x->NoteMin), 0, 127));
      x->midiNoteHigh = std::uint8_t(std::clamp(int(x->NoteMax), 0, 127));
      x->ApplyMIDIScreen();

      for (int b = 0; b < lines; ++b)
        if (x->MaskOut & Bit(b))
        {
          nextSource[b] = {b, c};
          nextProcessedAt[b] = c;
        }
    }

    for (int b = 0; b < lines; ++b)
      if (written[c] & Bit(b))
        bufferSelect[b] ^= 1;
    if (columnLatency > 0 && last)
    {
      auto compensation = std::make_unique<LatencyCompensation>();
      compensation->channels = channels;
      compensation->delays.resize(std::size_t(lines * channels));
      compensation->linePointers.resize(std::size_t(lines * channels), nullptr);
      for (int l = 0; l < lines; ++l)
      {
        int const delay = columnLatency - lineLatency[l];
        compensation->delaySamples.Add(delay);
        for (int ch = 0; ch < channels; ++ch)
        {
          compensation->linePointers[std::size_t(l * channels + ch)] = tempBuffers.Get(l * stride + ch, bufferSelect[l]);
          if (delay > 0)
          {
            // Sized here, off the audio thread; a new program starts its delays from silence.
            MDelay<float>& line = compensation->delays[std::size_t(l * channels + ch)];
            line.SetCountNoInterpolation(delay);
            line.Clear();
          }
        }
        if (nextSource[l].column >= 0)
          compensation->inputBus.Add(-1);
        else
        {
          compensation->inputBus.Add(busOf(nextSource[l].line));
          nextSource[l] = {l, c};
        }
      }
      delayed.emplace_back(compensation.get(), bufferSelect);
      last->compensation = std::move(compensation);
      total += columnLatency;
    }
    live[c + 1] &= (live[c] & ~stolen[c]) | written[c];
    source = nextSource;
    processedAt = nextProcessedAt;
  }

  // The output stage.
  auto mix = [&](int l)
  {
    int const from = source[l].line;
    lineMixes.Add(LineMix{from, bufferSelect[from], l});
  };
  if (outBuses == 1)
  {
    bool direct = false;
    for (int l = 0; l < lines; ++l)
    {
      if (!(live[S] & Bit(l)) || (l != 0 && processedAt[l] == -1))
        continue;
      if (total > 0 || direct || lineRead[l])
      {
        if (source[l].column >= 0)
          mix(l);
        continue;
      }
      direct = true;
      if (l == 0 && !producer[0])
      {
        if (inBuses > 0)
        {
          passInput = true;
          m_directBuses |= 1;
        }
      }
      else
      {
        for (int ch = 0; ch < channels; ++ch)
          producer[l]->outputHostIndex[producerOutput[l] * stride + ch] = ch;
        m_directBuses |= 1;
      }
    }
  }
  else if (outBuses > 1)
  {
    for (int l = 0; l < lines; ++l)
    {
      if (!(live[S] & Bit(l)) || processedAt[l] < 0 || !producer[l])
        continue;
      // A line without a bus of its own is summed into bus (line mod buses), never routed to a missing bus.
      if (total > 0 || lineRead[l] || l >= outBuses)
        mix(l);
      else
      {
        for (int ch = 0; ch < channels; ++ch)
          producer[l]->outputHostIndex[producerOutput[l] * stride + ch] = l * stride + ch;
        m_directBuses |= Bit(l);
      }
    }
  }

  for (Processor* p : processors)
    LinkBlockPointers(*p, channels, stride);

  // A delayed buffer that no processor points at and no mix reads is never heard, whatever the modules write or
  // skip: its compensation is dead work on every block.
  if (!delayed.empty())
  {
    std::array<std::array<bool, 2>, MaxLines> used{};
    auto use = [&used](int base, int select, int stride)
    {
      if (base / stride < MaxLines)
        used[std::size_t(base / stride)][std::size_t(select & 1)] = true;
    };
    for (Processor* p : processors)
    {
      for (int k = 0; k < p->inputBufferBase.GetCount(); ++k)
        if (p->inputHostIndex[k * stride] < 0)
          use(p->inputBufferBase[k], p->inputBufferSelect[k], stride);
      for (int j = 0; j < p->outputBufferBase.GetCount(); ++j)
        use(p->outputBufferBase[j], p->outputBufferSelect[j], stride);
    }
    for (LineMix const& m : lineMixes)
      use(m.bufferLine * stride, m.bufferSelect, stride);
    for (auto& [compensation, select] : delayed)
    {
      compensation->usedLines = 0;
      for (int l = 0; l < lines; ++l)
        if (used[std::size_t(l)][std::size_t(select[std::size_t(l)] & 1)])
          compensation->usedLines |= Bit(l);
    }
  }

  LinkMeterPeaks(channels, stride);
  // The meter-mode multi-parameters of the root follow their meters without an event: marked before the look (its
  // own list, under its own locks; a nested grid's followers are marked by the blocks and found within a round).
  if (!Parent)
    for (int i = 0; i < MultiParameters.GetCount(); ++i)
      MultiParameters.GetItem(i).MarkFollowedTargets();
  for (Processor* p : processors)
    p->metersRead = p->module->MetersRead();
  meterReadCursor = 0;

  gridLatency = total;
  latencyActive = total > 0;
  gridVersion.fetch_add(1);
  return true;
}

void MAudioPluginModular::LinkMeterPeaks(int channels, int stride)
{
  // Per line buffer (pair × 2 + select) its last touch in program order: 2p when processor p points at it (reading
  // or writing), 2p + 1 when p's compensation delays it or copies an input into it; and its last writer. A reader may
  // take a writer's peak only where, for every metered channel, that writer's metered output is the buffer and
  // nothing touched it since.
  struct Touch
  {
    int last = -1;
    int writer = -1;
  };
  int const pairs = tempBuffers.GetPairCount();
  std::vector<Touch> touches(std::size_t(std::max(pairs, 0)) * 2);
  auto touch = [&](int pair, int select) -> Touch* {
    return pair >= 0 && pair < pairs ? &touches[std::size_t(pair * 2 + (select & 1))] : nullptr;
  };
  for (int q = 0; q < processors.GetCount(); ++q)
  {
    Processor& p = processors.GetItem(q);
    p.inputPeakSource = nullptr;
    if (reuseMeterPeaks && !p.inputBufferBase.IsEmpty() && p.inputPointers.GetCount() >= channels &&
        p.inputHostIndex[0] < 0)
    {
      Touch const* first = touch(p.inputBufferBase[0], p.inputBufferSelect[0]);
      int const w = first && first->writer >= 0 && first->last == 2 * first->writer ? first->writer : -1;
      if (w >= 0)
      {
        Processor const& from = processors.GetItem(w);
        bool same = from.outputPointers.GetCount() >= channels;
        for (int ch = 0; ch < channels && same; ++ch)
        {
          float const* x = p.inputPointers[ch];
          Touch const* t = touch(p.inputBufferBase[0] + ch, p.inputBufferSelect[0]);
          same = x && x == from.outputPointers[ch] && from.outputHostIndex[ch] < 0 && t && t->writer == w &&
                 t->last == 2 * w;
        }
        // No pointer of a metered channel is rewritten per block on either side.
        for (Processor::BlockLink const& link : p.blockLinks)
          same = same && !(link.pointer < channels && (link.kind == Processor::BlockLink::HostInput ||
                                                       link.kind == Processor::BlockLink::MirrorInput));
        for (Processor::BlockLink const& link : from.blockLinks)
          same = same && !(link.pointer < channels && (link.kind == Processor::BlockLink::HostOutput ||
                                                       link.kind == Processor::BlockLink::MirrorOutput ||
                                                       link.kind == Processor::BlockLink::MonoHostOutput));
        if (same)
          p.inputPeakSource = &from;
      }
    }
    for (int k = 0; k < p.inputBufferBase.GetCount(); ++k)
      if (p.inputHostIndex[k * stride] < 0)
        for (int ch = 0; ch < channels; ++ch)
          if (Touch* t = touch(p.inputBufferBase[k] + ch, p.inputBufferSelect[k]))
            t->last = 2 * q;
    for (int j = 0; j < p.outputBufferBase.GetCount(); ++j)
      for (int ch = 0; ch < channels; ++ch)
        if (Touch* t = touch(p.outputBufferBase[j] + ch, p.outputBufferSelect[j]))
          *t = Touch{2 * q, q};
    if (LatencyCompensation const* c = p.compensation.get())
      for (int l = 0; l < c->delaySamples.GetCount(); ++l)
        if (c->delaySamples[l] > 0 && (c->usedLines & Bit(l)))
          for (int ch = 0; ch < c->channels; ++ch)
          {
            int const pair = l * stride + ch;
            float const* x = c->linePointers[std::size_t(l * c->channels + ch)];
            for (int select = 0; select < 2 && x && pair < pairs; ++select)
              if (x == tempBuffers.Get(pair, select))
                touch(pair, select)->last = 2 * q + 1;
          }
  }
}

// ---- Block processing --------------------------------------------------------------------------------------------

void MAudioPluginModular::ProcessBasicPlugin(float** inputs, float** outputs, int samples)
{
  if (samples <= 0 || !outputs)
    return;
  int const stride = std::max(int(ChannelsPerBus), 2);
  int const channels = std::clamp(int(BaseChannelCount), 1, stride);
  int const inBuses = inputs ? std::max(0, int(InputBuses)) : 0;
  int const outBuses = std::max(0, int(OutputBuses));
  if (subPlugins.IsEmpty())
  {
    for (int b = 0; b < outBuses; ++b)
    {
      if (b < inBuses)
        CopyBus(inputs, outputs, b, stride, channels, samples);
      else
        ClearBus(outputs, b, stride, channels, samples);
    }
    return;
  }
  if (!passInput && processors.IsEmpty())
  {
    for (int b = 0; b < outBuses; ++b)
      ClearBus(outputs, b, stride, channels, samples);
    return;
  }
  // The core cuts blocks to its internal maximum, which the pool holds; anything longer breaks that contract and
  // runs in pieces.
#if VH_DEBUG_CHECKS
  if (samples > m_blockCapacity)
    MDebugCheckFailed("a block longer than the modular host's set-up maximum");
#endif
  if (samples <= m_blockCapacity && stride == m_channelStride && channels == m_channelCount)
  {
    ProcessChunk(inputs, outputs, samples);
    return;
  }
  if (m_blockCapacity <= 0 || stride != m_channelStride || channels != m_channelCount ||
      std::max(inBuses, outBuses) * stride > MaxPointerSlots)
  {
    // The program was built for another layout: silence until the next set-up compiles again.
    for (int b = 0; b < outBuses; ++b)
      ClearBus(outputs, b, stride, channels, samples);
    return;
  }
  float* pieceIn[MaxPointerSlots] = {};
  float* pieceOut[MaxPointerSlots] = {};
  for (int done = 0; done < samples; done += m_blockCapacity)
  {
    for (int i = 0; i < inBuses * stride; ++i)
      pieceIn[i] = inputs[i] ? inputs[i] + done : nullptr;
    for (int i = 0; i < outBuses * stride; ++i)
      pieceOut[i] = outputs[i] ? outputs[i] + done : nullptr;
    ProcessChunk(inputs ? pieceIn : nullptr, pieceOut, std::min(m_blockCapacity, samples - done));
  }
}

void MAudioPluginModular::ProcessChunk(float** inputs, float** outputs, int samples) noexcept
{
  int const stride = m_channelStride;
  int const channels = m_channelCount;
  int const outBuses = std::max(0, int(OutputBuses));
  if (passInput && outBuses > 0)
    CopyBus(inputs, outputs, 0, stride, channels, samples);
  // The slots' meters run while the host shows them and only where something reads them; the feed is the root's.
  bool const meters = (fxOptions & fxMeters) != 0;
  ProcessingParams params{this, inputs, outputs, samples, channels, stride, nullptr, GetRootRecord().Feedback.get(),
                          meters};
  if (meters)
    RefreshMetersRead(samples);
  for (Processor* p : processors)
    p->Process(params);
  // With latency every line arrives through a mix; buses no line writes whole start from silence.
  for (int b = 0; b < outBuses; ++b)
    if (latencyActive || b >= 64 || !(m_directBuses & Bit(b)))
      ClearBus(outputs, b, stride, channels, samples);
  if (outBuses < 1)
    return;
  for (LineMix const& m : lineMixes)
  {
    int const bus = m.line % outBuses;
    for (int ch = 0; ch < channels; ++ch)
      if (float* dst = outputs[bus * stride + ch])
        MVectorDSP::Add(tempBuffers.Get(m.bufferLine * stride + ch, m.bufferSelect), dst, dst, samples);
  }
}

void MAudioPluginModular::RefreshMetersRead(int samples) noexcept
{
  // A reader appears or goes on the main thread (an editor opens, a host lists a meter): each processor is looked at
  // again about every MeterReadRound samples, a few per block, so no block pays for all of them.
  int const count = processors.GetCount();
  if (count <= 0)
    return;
  meterReadBudget += std::int64_t(count) * std::max(samples, 1);
  std::int64_t const looks = meterReadBudget / MeterReadRound;
  if (looks <= 0)
    return;
  meterReadBudget -= looks * MeterReadRound;
  int const due = int(std::min<std::int64_t>(count, looks));
  for (int k = 0; k < due; ++k)
  {
    if (meterReadCursor >= count)
      meterReadCursor = 0;
    Processor& p = *processors[meterReadCursor++];
    p.metersRead = p.module->MetersRead();
  }
}

void MAudioPluginModular::HoldForPieces(bool hold) noexcept
{
  // The program stays while the block runs: the compiler replaces it under the topmost plug-in's locks.
  if (hold)
    for (Processor* p : processors)
      p->HoldForPieces(true);
  else
    for (int q = processors.GetCount() - 1; q >= 0; --q)
      processors[q]->HoldForPieces(false);
}

MAudioPluginModular* MAudioPluginModular::Processor::NestedGrid() noexcept
{
  if (module->plugin != nestedFor)
  {
    nestedFor = module->plugin;
    nestedGrid = dynamic_cast<MAudioPluginModular*>(nestedFor);
  }
  return nestedGrid;
}

void MAudioPluginModular::Processor::HoldForPieces(bool hold) noexcept
{
  MAudioPlugin& plugin = *module->plugin;
  MAudioPluginModular* const nested = NestedGrid();
  if (!hold)
  {
    if (nested)
      nested->HoldForPieces(false);
    // The outermost hold gives them back: a nested grid's own cut block may hold again inside its host's.
    if (locksHeld > 0 && --locksHeld == 0)
    {
      plugin.LocksHeldByHost = false;
      if (MLock* direct = plugin.GetProcessingMLock())
        direct->Exit(0);
      else
        plugin.GetProcessingLock().Exit(0);
      if (MLock* direct = plugin.GetBusyMLock())
        direct->Exit(0);
      else
        plugin.GetBusyLock().Exit(0);
    }
    return;
  }
  // Only tried, never waited for: a lock another thread holds is left to the module's pieces, which try the busy
  // lock and take the processing lock in the same order as before.
  auto enter = [](MLock* direct, MSynchronizer& any) {
    return direct ? direct->Enter(false, 0, false) : any.Enter(false, 0, false);
  };
  if (locksHeld > 0)
    ++locksHeld;
  else if (enter(plugin.GetBusyMLock(), plugin.GetBusyLock()))
  {
    if (enter(plugin.GetProcessingMLock(), plugin.GetProcessingLock()))
    {
      locksHeld = 1;
      plugin.LocksHeldByHost = true;
    }
    else if (MLock* direct = plugin.GetBusyMLock())
      direct->Exit(0);
    else
      plugin.GetBusyLock().Exit(0);
  }
  if (nested)
    nested->HoldForPieces(true);
}

void MAudioPluginModular::Processor::WriteBlockLinks(ProcessingParams const& params, float** in, float** out,
                                                     float* monoHostScratch) const noexcept
{
  for (BlockLink const& link : blockLinks)
  {
    int const i = link.pointer;
    switch (link.kind)
    {
    case BlockLink::HostInput:
    {
      float* x = params.inputs ? params.inputs[link.channel] : nullptr;
      in[i] = x ? x : host->m_silence.GetData();
      break;
    }
    case BlockLink::HostOutput:
      out[i] = params.outputs[link.channel];
      break;
    case BlockLink::MirrorInput:
      in[i] = in[i - 1];
      break;
    case BlockLink::MirrorOutput:
      out[i] = out[i - 1];
      break;
    case BlockLink::MonoHostOutput:
      out[i] = monoHostScratch ? monoHostScratch : out[i - 1];
      break;
    }
  }
}

void MAudioPluginModular::Processor::ResolveBlockPointers(ProcessingParams const& params) noexcept
{
  WriteBlockLinks(params, inputPointers.GetData(), outputPointers.GetData(),
                  module->plugin->MinChannels >= 2 ? host->m_scratch.GetData() : nullptr);
}

void MAudioPluginModular::Processor::Process(ProcessingParams& params) noexcept
{
  MModularSubPlugin& slot = *module;
  MAudioPlugin& plugin = *slot.plugin;
  bool const bypassed = plugin.Bypass.GetState() != 0;
  if (!(slot.DWB && bypassed))
  {
    int const stride = params.channelStride;
    int const channels = params.channelCount;
    int const n = params.sampleCount;
    int const inputs = inputBufferBase.GetCount();
    int const outputs = outputBufferBase.GetCount();
    if (!blockLinks.IsEmpty())
      ResolveBlockPointers(params);
    bool const meters = params.meters && !bypassed && metersRead;
    outputPeakShown = false;
    try
    {
      if (meters && inputs > 0)
      {
        // The compiler proved the writer's metered outputs are these inputs, untouched since its meter read them.
        Processor const* source = inputPeakSource;
        if (source && source->outputPeakShown)
          slot.ShowInputPeakOf(*source->module, source->outputPeak, n);
        else
          slot.ProcessMetersSrc(inputPointers.GetData(), n, channels);
      }
      float** const out = outputPointers.GetData();
      plugin.GuardPeak.wanted = meters && outputs > 0 && !slot.Mute && host->reuseMeterPeaks;
      plugin.GuardPeak.outputs = nullptr;
      plugin.Full_Process(inputs > 0 ? inputPointers.GetData() : nullptr, out, n, host->transport);
      if (slot.Mute && outputs >= 1)
        for (int j = 0; j < outputs; ++j)
          for (int ch = 0; ch < channels; ++ch)
            if (float* x = outputPointers[j * stride + ch])
              MVectorDSP::Clear(x, n);
      if (meters && outputs > 0 && slot.MetersRun(out[0]))
      {
        // Muted outputs are silence; otherwise the guard's peak where it limited exactly the metered channels.
        MAudioPlugin::GuardPeakRecord const& guard = plugin.GuardPeak;
        float peak;
        if (!host->reuseMeterPeaks)
          peak = MArray_PeakMagnitudeChannels_FloatPtr(out, channels, n);
        else if (slot.Mute)
          peak = 0.0f;
        else if (guard.outputs == out && guard.channels == channels)
          peak = guard.peak;
        else
          peak = MArray_PeakMagnitudeChannels_FloatPtr(out, channels, n);
        slot.ShowOutputPeak(peak, n);
        outputPeak = peak;
        outputPeakShown = true;
      }
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException(MStringT<60>("MAudioPluginModular::Processor::Process plugin"));
    }

    int const f = slot.FeedbackChannel;
    MPluginFeedbackState* feed = params.feed;
    if (f >= 0 && f < MPluginFeedbackState::ChannelCount && feed && outputs > 0)
    {
      float const gain = float(slot.FeedbackGain);
      MPluginFeedbackState::Channel& channel = feed->GetChannel(f);
      bool const overwrite = channel.Initialize(n, channels);
      for (int ch = 0; ch < channels; ++ch)
      {
        float const* from = outputPointers[ch];
        if (!from)
          continue;
        if (overwrite)
          MVectorDSP::ScalarMultiply(from, gain, channel.GetRow(ch), n);
        else
          MArray_MultiplyAdd_FloatPtr(channel.GetRow(ch), from, n, gain);
      }
    }
  }
  if (compensation)
    compensation->Process(params);
}

void MAudioPluginModular::LatencyCompensation::Process(ProcessingParams& params) noexcept
{
  int const lines = delaySamples.GetCount();
  int const n = params.sampleCount;
  int const used = std::min(channels, params.channelCount);
  if (lines < 1 || used < 1)
    return;
  for (int l = 0; l < lines; ++l)
  {
    if (delaySamples[l] <= 0 || !(usedLines & Bit(l)) || !linePointers[std::size_t(l * channels)])
      continue;
    for (int ch = 0; ch < used; ++ch)
    {
      float* line = linePointers[std::size_t(l * channels + ch)];
      if (inputBus[l] >= 0)
      {
        float const* from = params.inputs ? params.inputs[inputBus[l] * params.channelStride + ch] : nullptr;
        if (from)
          MPerformancePrimitives::Copy(from, line, n);
        else
          MVectorDSP::Clear(line, n);
      }
      delays[std::size_t(l * channels + ch)].ProcessSamples(line, n);
    }
  }
}

// ---- Program dump ------------------------------------------------------------------------------------------------

std::string MAudioPluginModular::DumpProgram() const
{
  int const stride = m_channelStride;
  auto cellOf = [this](MModularSubPlugin const* slot, int& line, int& column)
  {
    line = column = -1;
    for (int l = 0; l < m_gridLines; ++l)
      for (int c = 0; c < SlotsPerLine; ++c)
        if (GetCell(l, c) == slot)
        {
          line = l;
          column = c;
        }
  };
  auto ends = [stride](MStaticList<int, 12> const& hostIndex, MStaticList<int, 6> const& base,
                       MStaticList<int, 6> const& select)
  {
    std::string text = "[";
    for (int k = 0; k < base.GetCount(); ++k)
    {
      if (k > 0)
        text += ",";
      int const host = hostIndex[k * stride];
      if (host >= 0)
        text += "{\"bus\":" + std::to_string(host / stride) + "}";
      else
        text += "{\"line\":" + std::to_string(base[k] / stride) + ",\"buffer\":" + std::to_string(select[k]) + "}";
    }
    return text + "]";
  };
  auto ints = [](MStaticList<int, 6> const& list)
  {
    std::string text = "[";
    for (int i = 0; i < list.GetCount(); ++i)
      text += (i > 0 ? "," : "") + std::to_string(list[i]);
    return text + "]";
  };
  std::string text = "{\"processors\":[";
  for (int i = 0; i < processors.GetCount(); ++i)
  {
    Processor const& p = *processors[i];
    int line = -1, column = -1;
    cellOf(p.module, line, column);
    text += i > 0 ? "," : "";
    text += "{\"line\":" + std::to_string(line) + ",\"slot\":" + std::to_string(column) +
            ",\"inputs\":" + ends(p.inputHostIndex, p.inputBufferBase, p.inputBufferSelect) +
            ",\"outputs\":" + ends(p.outputHostIndex, p.outputBufferBase, p.outputBufferSelect) +
            ",\"compensation\":";
    if (p.compensation)
      text += "{\"delays\":" + ints(p.compensation->delaySamples) + ",\"inputBus\":" +
              ints(p.compensation->inputBus) + "}";
    else
      text += "null";
    text += "}";
  }
  text += "],\"mixes\":[";
  for (int i = 0; i < lineMixes.GetCount(); ++i)
  {
    LineMix const& m = lineMixes[i];
    text += (i > 0 ? ",[" : "[") + std::to_string(m.bufferLine) + "," + std::to_string(m.bufferSelect) + "," +
            std::to_string(m.line) + "]";
  }
  text += "],\"passInput\":" + std::string(passInput ? "true" : "false") +
          ",\"latency\":" + std::to_string(gridLatency) + "}";
  return text;
}
