#pragma once

// The MIDI processing classes:
// - MMIDIProcessorBase keeps, per channel, how many times each note is held, which releases the sustain pedal defers
//   and which notes the sostenuto pedal latched; it tracks volume, panorama and pitch bend, interprets the standard
//   controllers and forwards every event first to its sub-processors, each optionally screened by an MMIDIFilter.
//   Derived classes react through the virtual operations (ProcessNote above all).
// - MMIDIProcessor adds the decoding of raw three-byte channel messages and the host transport record.
// - MMIDIOutBase is the output side: it builds note messages for a virtual output hook.
//
// Counters live in fixed arrays, with a used flag per channel, so no event allocates or frees and a release loop
// stays valid when a hook clears the state. The per-note counters and their sums over the channels (13 kB) are a
// block in pages of their own, taken at construction from one process-wide reservation, so a processor that MIDI
// never reaches holds none of them in the heap or in resident memory. The per-note counters are 16 bits wide and
// stop at CounterLimit (see there); the sums and the channel totals are full integers. Channels outside 0..15 and
// notes outside 0..127 that reach the counting and pedal operations from other callers than the decoder are ignored
// (and reported by the debug checks).
//
// Threads: everything runs on the audio thread except clearing from set-up code. Every operation enters the owner's
// synchronizer (when one is set) in mode 1, recursively for nested calls; forwarding happens while it is held. A
// thread marked real-time only tries the entry (LockEntry), so it never waits on a lock another thread holds. No
// operation allocates; adding sub-processors does (set-up only).

#include "kernel/containers/MList.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MSynchronizer.h"

#include <atomic>
#include <cstdint>
#include <limits>

/// One note or pressure event.
struct MMIDINoteParams
{
  int offset = 0;       ///< sample offset within the current block
  double time = 0;      ///< position in beats
  char channel = 0;     ///< 0..15
  signed char note = 0; ///< 0..127; −1 for channel pressure
  char kind = 0;        ///< 0 note off, 1 note on, 2 pressure
  double velocity = 0;  ///< 0..1
  int noteCount = 0;    ///< out: how often this note is held on this channel afterwards
  int channelCount = 0; ///< out: how many notes are held on this channel afterwards
  bool held = false;    ///< out: note off kept sounding by a pedal; note on while the sustain pedal is down
};

/// Screens events before they reach a sub-processor; every operation returns true to pass (the default).
class MMIDIFilter
{
public:
  virtual ~MMIDIFilter() = default;
  virtual bool ProcessNote(MMIDINoteParams&) { return true; }
  virtual bool ProcessMIDIController(int, double, char, char, double) { return true; }
  virtual bool ProcessSustain(int, double, char, bool, double) { return true; }
  virtual bool ProcessSostenuto(int, double, char, bool, double) { return true; }
  virtual bool ProcessStop(int, double, char) { return true; }
  virtual bool ProcessAftertouch(MMIDINoteParams&) { return true; }
  virtual bool ProcessProgramChange(int, double, char, char) { return true; }
  virtual bool ProcessVolume(int, double, char, double) { return true; }
  virtual bool ProcessPanorama(int, double, char, double) { return true; }
  virtual bool ProcessPitchBend(int, double, char, double) { return true; }
};

/// The host transport record: a negative value means the host gave none.
struct MMIDIState
{
  double tempo = -1;    ///< beats per minute
  double position = -1; ///< quarter notes at the start of the block
  double barStart = -1; ///< quarter notes at the start of the current bar
  std::int64_t samplePosition = -1;
  int timeSignatureNumerator = 4;
  int timeSignatureDenominator = 4;
  double cycleStart = -1;
  double cycleEnd = -1;
  unsigned char flags = 0; ///< bit 0 playing, bit 1 position jumped, bit 2 transport state changed

  /// The library-wide current tempo, published once per block by the processing chain. Several plug-ins may write
  /// it from their audio threads, hence atomic (relaxed: a tempo a block old is fine to read).
  static inline constinit std::atomic<double> GlobalTempo{120.0};
};

class MMIDIProcessorBase
{
public:
  static constexpr int ChannelCount = 16;
  static constexpr int NoteCount = 128;
  /// The most a per-note counter holds: 65,535 note-ons of one note on one channel without its note-off (or as
  /// many note-offs under the sustain pedal). At the limit a further note-on counts neither for the note nor for
  /// the channel, and a further deferred note-off is not added, so the counts stay consistent and the note's
  /// note-offs release it fully; below it every count and release is that of unbounded counters.
  static constexpr int CounterLimit = 65535;
  using Counter = std::uint16_t;

  /// Initial values (enabled, volume 0.5, all channels, notes 0..127, both pedals enabled and up, threshold 0.5),
  /// then ClearMIDI. Takes the per-note counters' pages (a system call now and then; not on the audio thread).
  /// Throws std::bad_alloc when neither pages nor the heap have room.
  MMIDIProcessorBase();
  /// Gives the counters' pages back, dropping those that MIDI touched.
  virtual ~MMIDIProcessorBase();
  MMIDIProcessorBase(MMIDIProcessorBase const&) = delete;
  MMIDIProcessorBase& operator=(MMIDIProcessorBase const&) = delete;

  /// The entry every operation takes: the synchronizer (when set) in mode 1 for a scope, waiting, except on a
  /// thread marked real-time, which only tries: the recursive lock lets its holder in at once, and any other marked
  /// thread fails rather than wait. Throws MException "Could not acquire lock." when the entry fails.
  class LockEntry : public MLockerT<1>
  {
  public:
    explicit LockEntry(MSynchronizer* synchronizer) : MLockerT<1>(synchronizer, MayWait(), 1) {}
    /// Whether the calling thread may wait for the lock.
    static bool MayWait() noexcept { return !MRealtimeThread::IsMarked(); }
  };

  // ---- Virtual operations ------------------------------------------------------------------------------------
  /// ClearMIDI of every enabled sub-processor, both pedals up, every counter 0 and every channel unused. bank,
  /// volume, panorama and pitch bend stay. [audio or set-up thread]
  virtual void ClearMIDI();
  /// The note hook; the base only takes and releases the lock.
  virtual void ProcessNote(MMIDINoteParams& params);
  /// Under the lock, ProcessNote: the releases caused by the pedals and by all-notes-off.
  virtual void ProcessNoteOffExternal(MMIDINoteParams& params);
  /// Under the lock, ProcessNotePerformForward, then ProcessNotePerformCore.
  virtual void ProcessNotePerform(MMIDINoteParams& params, bool callProcessNote);
  /// Every sub-processor (enabled or not), then a release of every held note, then ClearMIDI.
  virtual void ProcessAllNotesOff(int offset, double time);
  /// Forwards, then the sustain logic (down at or above the threshold is the caller's decision).
  virtual void ProcessSustain(int offset, double time, char channel, bool down, double value);
  /// Forwards, then the sostenuto logic: down latches the channel's held notes, up releases them on all channels.
  virtual void ProcessSostenuto(int offset, double time, char channel, bool down, double value);
  /// ProcessPanic of every enabled sub-processor, then ClearMIDI; sends no note off.
  virtual void ProcessPanic();
  /// Forwards, then ProcessAllNotesOff.
  virtual void ProcessStop(int offset, double time, char channel);
  /// Forwards only.
  virtual void ProcessAftertouch(MMIDINoteParams& params);
  /// Forwards only.
  virtual void ProcessProgramChange(int offset, double time, char channel, char program);
  /// Stores the volume, then forwards.
  virtual void ProcessVolume(int offset, double time, char channel, double value);
  /// Stores the panorama (−1..1), then forwards.
  virtual void ProcessPanorama(int offset, double time, char channel, double value);
  /// Stores the pitch bend (−1..1), then forwards.
  virtual void ProcessPitchBend(int offset, double time, char channel, double value);
  /// Forwards, then acts on controllers 7, 10, 64, 66, 123 and 126 (true); other numbers give the OR of the
  /// sub-processors' results. False when the lock cannot be had.
  virtual bool ProcessMIDIController(int offset, double time, char channel, char controller, double value);

  // ---- Steps -------------------------------------------------------------------------------------------------
  void ProcessNotePerformForward(MMIDINoteParams& params, bool callProcessNote);
  /// Updates the counters and fills the record's outputs; calls ProcessNote when asked. Inconsistent counters
  /// give ProcessPanic. Ends quietly on MException; reports other exceptions.
  void ProcessNotePerformCore(MMIDINoteParams& params, bool callProcessNote);
  void ProcessSustainForward(int offset, double time, char channel, bool down, double value);
  void ProcessSustainCore(int offset, double time, char channel, bool down, double value);
  void ProcessSostenutoForward(int offset, double time, char channel, bool down, double value);
  void ProcessSostenutoCore(int offset, double time, char channel, bool down, double value);
  /// Marks the channel used (its counters start at 0).
  void AllocateChannel(int channel) noexcept;
  /// Recomputes the summed tables of `note` and the total over the used channels.
  void UpdateNotesForAllChannels(int note) noexcept;
  /// A hook for derived note handlers; does nothing.
  void CheckConsistency() noexcept {}

  // ---- Settings ----------------------------------------------------------------------------------------------
  bool IsEnabled() const noexcept { return *m_enabled; }
  /// Reads the enabled state through `flag` from now on (null: the object's own flag).
  void BindEnabled(bool* flag) noexcept { m_enabled = flag ? flag : &m_ownEnabled; }
  void SetEnabled(bool enabled) noexcept { *m_enabled = enabled; }

  /// Appends a sub-processor (not owned). Allocates. [set-up]
  void AddSubProcessor(MMIDIProcessorBase& processor) { subProcessors.Add(&processor); }
  /// True when this processor listens on `channel` as a sub-processor (false for a channel outside 0..15).
  bool ListensOn(int channel) const noexcept
  {
    return channel >= 0 && channel < ChannelCount && (channelMask >> channel & 1u) != 0;
  }

  MStringT<60> name;
  double volume = 0.5;
  double panorama = 0;
  double pitchBend = 0;
  MPointerList<MMIDIProcessorBase> subProcessors;
  std::uint32_t channelMask = 0xFFFFFFFFu;
  signed char lowestNote = 0;
  signed char highestNote = 127;
  bool sustainEnabled = true;
  bool sostenutoEnabled = true;
  unsigned char pendingController = 255;
  unsigned char pendingValue = 0;
  double pedalThreshold = 0.5;
  int bank[ChannelCount] = {};
  MMIDIFilter* filter = nullptr;
  MSynchronizer* synchronizer = nullptr;

  // ---- State (read only for callers) ------------------------------------------------------------------------
  bool IsSustainDown() const noexcept { return m_sustainDown; }
  bool IsSostenutoDown() const noexcept { return m_sostenutoDown; }
  bool IsChannelUsed(int channel) const noexcept { return m_channelUsed[channel]; }
  // A channel's rows are set when it comes into use: 0 for one not in use.
  int GetHeldCount(int channel, int note) const noexcept
  {
    return m_channelUsed[channel] ? m_counters->Channels[channel].Held[note] : 0;
  }
  int GetReleasedWhileSustained(int channel, int note) const noexcept
  {
    return m_channelUsed[channel] ? m_counters->Channels[channel].ReleasedWhileSustained[note] : 0;
  }
  int GetSostenutoLatched(int channel, int note) const noexcept
  {
    return m_channelUsed[channel] ? m_counters->Channels[channel].SostenutoLatched[note] : 0;
  }

  /// One channel's per-note counters: held note-ons, note-offs the sustain pedal deferred, counts the sostenuto
  /// latched. Together, so that MIDI on one channel touches one page of them.
  struct ChannelCounters
  {
    Counter ReleasedWhileSustained[NoteCount];
    Counter SostenutoLatched[NoteCount];
    Counter Held[NoteCount];
  };
  /// The summed tables over the channels in use and every channel's counters: the block a processor takes in pages
  /// of its own, the sums first, so that MIDI on channels 0 to 3 touches one page.
  struct Counters
  {
    int SustainedAllChannels[NoteCount];
    int HeldAllChannels[NoteCount];
    ChannelCounters Channels[ChannelCount];
  };
  /// The block's address (page-aligned unless it came from the heap); never changes.
  Counters const* GetCounterBlock() const noexcept { return m_counters; }
  // The summed tables are 0 until MIDI first reaches the processor.
  int GetHeldAllChannels(int note) const noexcept { return m_countersTouched ? m_counters->HeldAllChannels[note] : 0; }
  int GetSustainedAllChannels(int note) const noexcept
  {
    return m_countersTouched ? m_counters->SustainedAllChannels[note] : 0;
  }
  int GetHeldPerChannel(int channel) const noexcept { return m_heldPerChannel[channel]; }
  int GetHeldTotal() const noexcept { return m_heldTotal; }

protected:
  /// Releases `count` deferred note-offs of one note on one channel (the pedal releases).
  void ReleaseDeferred(int offset, double time, int channel, int note, int count);

  bool m_ownEnabled = true;
  bool* m_enabled = &m_ownEnabled;
  bool m_sustainDown = false;
  bool m_sostenutoDown = false;
  bool m_channelUsed[ChannelCount] = {};
  /// Whether m_counters came from the pages (else from the heap); set by m_counters' initialiser, so declared first.
  bool m_countersFromPages = false;
  /// Per channel and note, and the sums; a channel's rows are only read while it is in use and are zeroed when it
  /// comes into use, so the 13 kB that every processor (each module of a product) takes stay untouched until MIDI
  /// reaches it.
  Counters* const m_counters;
  /// Set when a channel first comes into use: until then the block is all zeros and untouched; its pages are dropped
  /// when it is given back after that.
  bool m_countersTouched = false;
  Counter* HeldRow(int channel) noexcept { return m_counters->Channels[channel].Held; }
  Counter* ReleasedRow(int channel) noexcept { return m_counters->Channels[channel].ReleasedWhileSustained; }
  Counter* LatchedRow(int channel) noexcept { return m_counters->Channels[channel].SostenutoLatched; }
  int m_heldPerChannel[ChannelCount] = {};
  int m_heldTotal = 0;

  static_assert(CounterLimit == std::numeric_limits<Counter>::max());
};

/// The output side: builds note messages and hands them to GenerateMIDIEvent.
class MMIDIOutBase
{
public:
  virtual ~MMIDIOutBase() = default;
  /// The output hook; the base does nothing. `message` holds (at least) the message's bytes.
  virtual void GenerateMIDIEvent(int offset, char* message);
  /// Sends 0x90 | channel (on) or 0x80 | channel (off), the note, velocity · 127 rounded to nearest with ties to
  /// even (clamped to 0..127; not a number gives 0), 1.
  void GenerateNote(int offset, char channel, char note, double velocity, bool on);
};

class MMIDIProcessor : public MMIDIProcessorBase, public MMIDIOutBase
{
public:
  /// The base defaults; transport tempo 120, positions 0, sample position −1, 4/4, cycle −1/−1, flags clear;
  /// sample rate 48000.
  MMIDIProcessor();

  /// Decodes one three-byte channel message (status 0x80..0xEF; anything else returns 0 untouched) and calls the
  /// matching operation. Returns 1 for notes, pressure and pitch bend, ProcessMIDIController's result for a
  /// controller, 0 otherwise (program change, undecoded message, lock failure). [audio thread] No allocation.
  char ProcessMIDIEvent(int offset, char const* message);

  /// The transport of the current block; the plug-in core updates it per block.
  MMIDIState transport;
  /// The sample rate that turns sample offsets into beats; set-up sets it.
  double sampleRate = 48000;
};
