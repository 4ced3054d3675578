#include "audio/midi/MMIDI.h"

#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/system/MVirtualMemory.h"
#include "kernel/threads/MLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
  using Locker = MMIDIProcessorBase::LockEntry;

  bool ValidChannel(int channel) noexcept
  {
    if (channel >= 0 && channel < MMIDIProcessorBase::ChannelCount)
      return true;
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MIDI channel outside 0..15");
#endif
    return false;
  }

  bool ValidNote(int note) noexcept
  {
    if (note >= 0 && note < MMIDIProcessorBase::NoteCount)
      return true;
#if VH_DEBUG_CHECKS
    MDebugCheckFailed("MIDI note outside 0..127");
#endif
    return false;
  }

  // Holds a synchronizer entered without the locker's throw, for the two entries that answer 0 on failure; it
  // follows LockEntry's rule (a marked thread only tries).
  class DirectEntry
  {
  public:
    explicit DirectEntry(MSynchronizer* synchronizer) noexcept
        : m_synchronizer(synchronizer),
          m_held(!synchronizer || synchronizer->Enter(MMIDIProcessorBase::LockEntry::MayWait(), 1, false))
    {
    }
    ~DirectEntry()
    {
      if (m_synchronizer && m_held)
        m_synchronizer->Exit(1);
    }
    DirectEntry(DirectEntry const&) = delete;
    DirectEntry& operator=(DirectEntry const&) = delete;
    bool Held() const noexcept { return m_held; }

  private:
    MSynchronizer* m_synchronizer;
    bool m_held;
  };

  MMIDINoteParams ReleaseRecord(int offset, double time, int channel, int note, int noteCount, int channelCount)
  {
    MMIDINoteParams record;
    record.offset = offset;
    record.time = time;
    record.channel = static_cast<char>(channel);
    record.note = static_cast<signed char>(note);
    record.kind = 0;
    record.velocity = 0;
    record.noteCount = noteCount;
    record.channelCount = channelCount;
    record.held = false;
    return record;
  }
} // namespace

// ---- Counter pages -----------------------------------------------------------------------------------------------

namespace
{
  using Counters = MMIDIProcessorBase::Counters;
  static_assert(sizeof(Counters) == 13312, "four pages of 4 kB");

  /// The processors' counter blocks: slots of whole pages carved from regions reserved from the system, which back
  /// a page only once it is written. A slot given back after MIDI wrote it has its pages dropped (they read as zero
  /// again) before it is handed out anew; one never written goes back as it is. Regions stay reserved for the
  /// process (address space only). Never destroyed: a processor may go in any static destructor.
  class CounterPages
  {
  public:
    static CounterPages& Get()
    {
      static CounterPages* const pages = new CounterPages();
      return *pages;
    }

    /// A block from the pages, or null when the system gives no region.
    Counters* Take()
    {
      MLockerT<1> lock(m_lock, true, 1);
      if (!m_spare.empty())
      {
        Counters* const block = m_spare.back();
        m_spare.pop_back();
        return block;
      }
      if (m_left == 0)
      {
        // Room to list every block of the regions as spare, so that Give never allocates.
        m_spare.reserve((m_regions + 1) * RegionSlots);
        constexpr auto RegionBytes = static_cast<long long>(sizeof(Counters) * RegionSlots);
        auto* const region = static_cast<unsigned char*>(MVirtualReserve(RegionBytes));
        if (!region)
          return nullptr;
        // The page size is known from the first reservation on; the region holds whole pages.
        std::size_t const page = static_cast<std::size_t>(MVirtualBlockSize.load(std::memory_order_relaxed));
        m_slotBytes = (sizeof(Counters) + page - 1) / page * page;
        ++m_regions;
        m_next = region;
        m_left = (static_cast<std::size_t>(RegionBytes) + page - 1) / page * page / m_slotBytes;
      }
      auto* const block = reinterpret_cast<Counters*>(m_next);
      m_next += m_slotBytes;
      --m_left;
      return block;
    }

    void Give(Counters* block, bool touched) noexcept
    {
      MLockerT<1> lock(m_lock, true, 1);
      if (touched)
        MVirtualAlloc(block, static_cast<long long>(m_slotBytes), 0);
      m_spare.push_back(block);
    }

  private:
    /// Slots per region at most: 4 MB of address space with 4 kB pages.
    static constexpr std::size_t RegionSlots = 256;

    MLock m_lock;
    std::vector<Counters*> m_spare;
    unsigned char* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_regions = 0;
    /// A block rounded up to whole pages, so that dropping one slot's pages never reaches a neighbour's.
    std::size_t m_slotBytes = sizeof(Counters);
  };

  /// The block of a new processor: from the pages, else (no region to be had) from the heap.
  Counters* TakeCounters(bool& fromPages)
  {
    if (Counters* const block = CounterPages::Get().Take())
    {
      fromPages = true;
      return block;
    }
    fromPages = false;
    return new Counters(); // zeroed, as fresh pages are
  }
} // namespace

// ---- MMIDIProcessorBase ------------------------------------------------------------------------------------------

// The member initialisers leave exactly the state ClearMIDI leaves (no sub-processor and no lock exist yet).
MMIDIProcessorBase::MMIDIProcessorBase() : m_counters(TakeCounters(m_countersFromPages)) {}

MMIDIProcessorBase::~MMIDIProcessorBase()
{
  if (m_countersFromPages)
    CounterPages::Get().Give(m_counters, m_countersTouched);
  else
    delete m_counters;
}

void MMIDIProcessorBase::ClearMIDI()
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled())
      sub->ClearMIDI();
  m_sustainDown = false;
  m_sostenutoDown = false;
  // Only a channel in use holds counts (AllocateChannel comes before any write to its rows): the others' are still
  // 0, and a set-up clears every processor of a product several times over.
  for (int c = 0; c < ChannelCount; ++c)
  {
    if (!m_channelUsed[c])
      continue;
    std::memset(&m_counters->Channels[c], 0, sizeof(ChannelCounters));
  }
  std::memset(m_channelUsed, 0, sizeof m_channelUsed);
  // The sums are still 0 in a block no MIDI reached.
  if (m_countersTouched)
  {
    std::memset(m_counters->SustainedAllChannels, 0, sizeof m_counters->SustainedAllChannels);
    std::memset(m_counters->HeldAllChannels, 0, sizeof m_counters->HeldAllChannels);
  }
  std::memset(m_heldPerChannel, 0, sizeof m_heldPerChannel);
  m_heldTotal = 0;
}

void MMIDIProcessorBase::ProcessNote(MMIDINoteParams&)
{
  Locker lock(synchronizer);
}

void MMIDIProcessorBase::ProcessNoteOffExternal(MMIDINoteParams& params)
{
  Locker lock(synchronizer);
  ProcessNote(params);
}

void MMIDIProcessorBase::ProcessNotePerform(MMIDINoteParams& params, bool callProcessNote)
{
  Locker lock(synchronizer);
  ProcessNotePerformForward(params, callProcessNote);
  ProcessNotePerformCore(params, callProcessNote);
}

void MMIDIProcessorBase::ProcessNotePerformForward(MMIDINoteParams& params, bool)
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
  {
    if (!sub->IsEnabled() || !sub->ListensOn(params.channel) || params.note < sub->lowestNote ||
        params.note > sub->highestNote)
      continue;
    if (sub->filter && !sub->filter->ProcessNote(params))
      continue;
    sub->ProcessNotePerform(params, true);
  }
}

void MMIDIProcessorBase::AllocateChannel(int channel) noexcept
{
  // A channel comes into use with all of its counters at 0; its rows were not written while it was out of use.
  if (m_channelUsed[channel])
    return;
  std::memset(&m_counters->Channels[channel], 0, sizeof(ChannelCounters));
  m_countersTouched = true;
  m_channelUsed[channel] = true;
}

void MMIDIProcessorBase::UpdateNotesForAllChannels(int note) noexcept
{
  int sustained = 0, held = 0, total = 0;
  for (int c = 0; c < ChannelCount; ++c)
  {
    if (!m_channelUsed[c])
      continue;
    sustained += ReleasedRow(c)[note];
    held += HeldRow(c)[note];
    total += m_heldPerChannel[c];
  }
  m_counters->SustainedAllChannels[note] = sustained;
  m_counters->HeldAllChannels[note] = held;
  m_countersTouched = true; // already set when a channel is in use; a call without one writes the block too
  m_heldTotal = total;
}

void MMIDIProcessorBase::ProcessNotePerformCore(MMIDINoteParams& params, bool callProcessNote)
{
  try
  {
    Locker lock(synchronizer);
    int const channel = params.channel;
    int const n = params.note;
    if (!ValidChannel(channel) || !ValidNote(n))
      return;
    AllocateChannel(channel);
    Counter& C = HeldRow(channel)[n];
    Counter& A = ReleasedRow(channel)[n];
    int const L = LatchedRow(channel)[n];
    int& H = m_heldPerChannel[channel];
    if (params.kind != 0)
    {
      // A note at the counter's limit takes no further count, for the note nor for the channel, so that its
      // note-offs still bring both back to 0.
      if (C < CounterLimit)
      {
        ++C;
        ++H;
      }
      params.held = m_sustainDown;
    }
    else if (m_sustainDown)
    {
      if (A < CounterLimit)
        ++A;
      params.held = true;
    }
    else if (L >= C)
      params.held = true; // latched by sostenuto (or never held: nothing to release)
    else
    {
      params.held = false;
      if (C > 0)
      {
        --C;
        --H;
      }
    }
    H = std::max(H, 0);
    params.noteCount = C;
    params.channelCount = H;
    if (H < C)
    {
      ProcessPanic();
      return;
    }
    UpdateNotesForAllChannels(n);
    if (callProcessNote)
      ProcessNote(params);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MMIDIProcessorBase::ProcessNotePerformCore");
  }
}

void MMIDIProcessorBase::ReleaseDeferred(int offset, double time, int channel, int note, int count)
{
  for (int k = 0; k < count; ++k)
  {
    Counter& C = HeldRow(channel)[note];
    int& H = m_heldPerChannel[channel];
    // A deferred note-off of a note that was not held (its note-on never came) still reaches the hook, but takes
    // nothing from the channel's total, which counts the other notes still held: as an immediate note-off does.
    if (C > 0)
    {
      --C;
      H = std::max(H - 1, 0);
    }
    UpdateNotesForAllChannels(note);
    MMIDINoteParams record = ReleaseRecord(offset, time, channel, note, C, H);
    ProcessNoteOffExternal(record);
  }
}

void MMIDIProcessorBase::ProcessSustain(int offset, double time, char channel, bool down, double value)
{
  if (!ValidChannel(channel))
    return;
  Locker lock(synchronizer);
  ProcessSustainForward(offset, time, channel, down, value);
  ProcessSustainCore(offset, time, channel, down, value);
}

void MMIDIProcessorBase::ProcessSustainForward(int offset, double time, char channel, bool down, double value)
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessSustain(offset, time, channel, down, value)))
      sub->ProcessSustain(offset, time, channel, down, value);
}

void MMIDIProcessorBase::ProcessSustainCore(int offset, double time, char, bool down, double)
{
  try
  {
    Locker lock(synchronizer);
    m_sustainDown = sustainEnabled && down;
    if (m_sustainDown)
      return;
    for (int c = 0; c < ChannelCount; ++c)
    {
      if (!m_channelUsed[c])
        continue;
      for (int n = 0; n < NoteCount; ++n)
      {
        int const s = ReleasedRow(c)[n];
        if (s <= 0)
          continue;
        ReleasedRow(c)[n] = 0;
        // The summed table follows at once, also when the sostenuto keeps every note and nothing is released.
        UpdateNotesForAllChannels(n);
        int const L = LatchedRow(c)[n];
        if (L < s)
          ReleaseDeferred(offset, time, c, n, s - L);
      }
    }
  }
  catch (MException const&)
  {
    throw;
  }
  catch (...)
  {
    MReportSystemException("MMIDIProcessorBase::ProcessSustain");
  }
}

void MMIDIProcessorBase::ProcessSostenuto(int offset, double time, char channel, bool down, double value)
{
  if (!ValidChannel(channel))
    return;
  Locker lock(synchronizer);
  ProcessSostenutoForward(offset, time, channel, down, value);
  ProcessSostenutoCore(offset, time, channel, down, value);
}

void MMIDIProcessorBase::ProcessSostenutoForward(int offset, double time, char channel, bool down, double value)
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessSostenuto(offset, time, channel, down, value)))
      sub->ProcessSostenuto(offset, time, channel, down, value);
}

void MMIDIProcessorBase::ProcessSostenutoCore(int offset, double time, char channel, bool down, double)
{
  if (!ValidChannel(channel))
    return;
  try
  {
    Locker lock(synchronizer);
    m_sostenutoDown = sostenutoEnabled && down;
    if (m_sostenutoDown)
    {
      // The latch is a plain copy of the channel's held counts; a channel not in use holds none, and its latch
      // row is zeroed with its other rows when it comes into use.
      if (m_channelUsed[int(channel)])
        std::memcpy(LatchedRow(channel), HeldRow(channel), sizeof(Counter) * NoteCount);
      return;
    }
    for (int c = 0; c < ChannelCount; ++c)
    {
      if (!m_channelUsed[c])
        continue;
      for (int n = 0; n < NoteCount; ++n)
      {
        int const s = LatchedRow(c)[n];
        if (s <= 0)
          continue;
        LatchedRow(c)[n] = 0;
        int const A = ReleasedRow(c)[n];
        if (A < s)
          ReleaseDeferred(offset, time, c, n, s - A);
      }
    }
  }
  catch (MException const&)
  {
    throw;
  }
  catch (...)
  {
    MReportSystemException("MMIDIProcessorBase::ProcessSostenuto");
  }
}

void MMIDIProcessorBase::ProcessAllNotesOff(int offset, double time)
{
  try
  {
    Locker lock(synchronizer);
    for (MMIDIProcessorBase* sub : subProcessors)
      sub->ProcessAllNotesOff(offset, time);
    for (int c = 0; c < ChannelCount; ++c)
    {
      if (!m_channelUsed[c])
        continue;
      for (int n = 0; n < NoteCount; ++n)
      {
        ReleasedRow(c)[n] = 0;
        LatchedRow(c)[n] = 0;
        Counter& C = HeldRow(c)[n];
        int& H = m_heldPerChannel[c];
        while (C > 0)
        {
          if (H <= 0)
          {
            ProcessPanic();
            return;
          }
          --C;
          --H;
          MMIDINoteParams record = ReleaseRecord(offset, time, c, n, C, H);
          ProcessNoteOffExternal(record);
        }
        UpdateNotesForAllChannels(n);
      }
    }
    for (int c = 0; c < ChannelCount; ++c)
      m_heldPerChannel[c] = 0;
    ClearMIDI();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MMIDIProcessorBase::ProcessAllNotesOff");
  }
}

void MMIDIProcessorBase::ProcessPanic()
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled())
      sub->ProcessPanic();
  ClearMIDI();
}

void MMIDIProcessorBase::ProcessStop(int offset, double time, char channel)
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessStop(offset, time, channel)))
      sub->ProcessStop(offset, time, channel);
  ProcessAllNotesOff(offset, time);
}

void MMIDIProcessorBase::ProcessAftertouch(MMIDINoteParams& params)
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(params.channel) && (!sub->filter || sub->filter->ProcessAftertouch(params)))
      sub->ProcessAftertouch(params);
}

void MMIDIProcessorBase::ProcessProgramChange(int offset, double time, char channel, char program)
{
  Locker lock(synchronizer);
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessProgramChange(offset, time, channel, program)))
      sub->ProcessProgramChange(offset, time, channel, program);
}

void MMIDIProcessorBase::ProcessVolume(int offset, double time, char channel, double value)
{
  Locker lock(synchronizer);
  volume = value;
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessVolume(offset, time, channel, value)))
      sub->ProcessVolume(offset, time, channel, value);
}

void MMIDIProcessorBase::ProcessPanorama(int offset, double time, char channel, double value)
{
  Locker lock(synchronizer);
  panorama = value;
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessPanorama(offset, time, channel, value)))
      sub->ProcessPanorama(offset, time, channel, value);
}

void MMIDIProcessorBase::ProcessPitchBend(int offset, double time, char channel, double value)
{
  Locker lock(synchronizer);
  pitchBend = value;
  for (MMIDIProcessorBase* sub : subProcessors)
    if (sub->IsEnabled() && sub->ListensOn(channel) &&
        (!sub->filter || sub->filter->ProcessPitchBend(offset, time, channel, value)))
      sub->ProcessPitchBend(offset, time, channel, value);
}

bool MMIDIProcessorBase::ProcessMIDIController(int offset, double time, char channel, char controller, double value)
{
  try
  {
    // Lock failure answers false at once: nothing was forwarded or changed.
    DirectEntry entry(synchronizer);
    if (!entry.Held())
      return false;
    bool result = false;
    for (MMIDIProcessorBase* sub : subProcessors)
      if (sub->IsEnabled() && sub->ListensOn(channel) &&
          (!sub->filter || sub->filter->ProcessMIDIController(offset, time, channel, controller, value)))
        result = sub->ProcessMIDIController(offset, time, channel, controller, value) || result;
    switch (controller)
    {
    case 7:
      ProcessVolume(offset, time, channel, value);
      return true;
    case 10:
      ProcessPanorama(offset, time, channel, std::clamp(2 * value - 1, -1.0, 1.0));
      return true;
    case 64:
      ProcessSustain(offset, time, channel, value >= pedalThreshold, value);
      return true;
    case 66:
      ProcessSostenuto(offset, time, channel, value >= pedalThreshold, value);
      return true;
    case 123:
      ProcessAllNotesOff(offset, time);
      return true;
    case 126:
      ProcessStop(offset, time, channel);
      return true;
    default:
      return result;
    }
  }
  catch (MException const&)
  {
    return false;
  }
  catch (...)
  {
    MReportSystemException("MMIDIProcessorBase::ProcessMIDIController");
    return false;
  }
}

// ---- MMIDIOutBase ------------------------------------------------------------------------------------------------

void MMIDIOutBase::GenerateMIDIEvent(int, char*) {}

void MMIDIOutBase::GenerateNote(int offset, char channel, char note, double velocity, bool on)
{
  // A data byte above 127 would be read as a status byte by the receiver: out-of-range velocities saturate.
  double scaled = velocity * 127.0;
  // Nearest, ties to even (rint): 62.5 gives 62, 63.5 gives 64.
  long v = std::isnan(scaled) ? 0 : long(std::nearbyint(std::clamp(scaled, 0.0, 127.0)));
  char message[4] = {static_cast<char>((on ? 0x90 : 0x80) | (channel & 0x0F)), static_cast<char>(note & 0x7F),
                     static_cast<char>(v), 1};
  GenerateMIDIEvent(offset, message);
}

// ---- MMIDIProcessor ----------------------------------------------------------------------------------------------

MMIDIProcessor::MMIDIProcessor()
{
  transport.tempo = 120;
  transport.position = 0;
  transport.barStart = 0;
  transport.samplePosition = -1;
  transport.timeSignatureNumerator = 4;
  transport.timeSignatureDenominator = 4;
  transport.cycleStart = -1.0;
  transport.cycleEnd = -1.0;
  transport.flags = 0;
}

char MMIDIProcessor::ProcessMIDIEvent(int offset, char const* message)
{
  try
  {
    DirectEntry entry(synchronizer);
    if (!entry.Held())
      return 0;
    unsigned char const status = static_cast<unsigned char>(message[0]);
    if (status < 0x80 || status >= 0xF0)
      return 0;
    unsigned char const data1 = static_cast<unsigned char>(message[1]);
    unsigned char const data2 = static_cast<unsigned char>(message[2]);
    char const channel = static_cast<char>(status & 0x0F);
    double const time = transport.position + offset * transport.tempo / (60.0 * sampleRate);

    switch (status & 0xF0)
    {
    case 0x80:
    case 0x90:
    {
      MMIDINoteParams record;
      record.offset = offset;
      record.time = time;
      record.channel = channel;
      record.note = static_cast<signed char>(data1 & 0x7F);
      record.velocity = (data2 & 0x7F) / 127.0;
      record.kind = (status & 0xF0) == 0x90 && (data2 & 0x7F) != 0 ? 1 : 0;
      ProcessNotePerform(record, true);
      return 1;
    }
    case 0xA0:
    case 0xD0:
    {
      MMIDINoteParams record;
      record.offset = offset;
      record.time = time;
      record.channel = channel;
      int p = ((status & 0xF0) == 0xA0 ? data2 : data1) & 0x7F;
      record.note = (status & 0xF0) == 0xA0 ? static_cast<signed char>(data1 & 0x7F) : static_cast<signed char>(-1);
      record.velocity = p == 0 ? 0.0 : (p - 1) / 127.0;
      record.kind = 2;
      ProcessAftertouch(record);
      return 1;
    }
    case 0xB0:
    {
      int number = data1;
      int const v = data2 & 0x7F;
      double value = (std::max(v, 1) - 1) / 126.0;
      int bankValue = v;
      if (number >= 32 && number <= 63 && number - 32 == pendingController)
      {
        int const w = v | pendingValue << 7;
        value = (std::max(w, 1) - 1) / 16382.0;
        number = pendingController;
        bankValue = w;
        pendingController = 255;
      }
      else if (number <= 31)
      {
        pendingController = static_cast<unsigned char>(number);
        pendingValue = static_cast<unsigned char>(v);
      }
      if (number == 0)
        bank[int(channel)] = bankValue;
      return ProcessMIDIController(offset, time, channel, static_cast<char>(number), value) ? 1 : 0;
    }
    case 0xC0:
      ProcessProgramChange(offset, time, channel, static_cast<char>(data1));
      return 0;
    case 0xE0:
    {
      int const bend = (data1 & 0x7F) | (data2 & 0x7F) << 7;
      ProcessPitchBend(offset, time, channel, (bend - 8192) / 8192.0);
      return 1;
    }
    default:
      return 0;
    }
  }
  catch (MException const&)
  {
    return 0;
  }
  catch (...)
  {
    MReportSystemException("MMIDIProcessor::ProcessMIDIEvent");
    return 0;
  }
}
