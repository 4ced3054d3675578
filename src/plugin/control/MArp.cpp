/*
 * Turns held keys into a stepped note sequence. Note input only updates atomic counts, velocities
 * and a new-note flag. The block call first sends note-offs left from earlier blocks, then finds
 * the steps that fall into the block and lets the selected bank's matrices decide what each step
 * plays. Note-offs beyond the block wait in a preallocated list, with offsets relative to the next
 * block. When the plug-in's lock cannot be had, the rest of the block's notes are given up. Saving
 * and loading share one path.
 */
#include "plugin/control/MArp.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>

namespace
{
  constexpr std::uint64_t RandomMask = (std::uint64_t(1) << 48) - 1;

  template<class M>
  bool IsCell(M const& matrix, int row, int column) noexcept
  {
    return matrix(row, column) != 0;
  }

  /// The first set row of a 4-row matrix in column t, −1 for none.
  int FirstSetRow(MArp::MBank::Matrix4 const& matrix, int t) noexcept
  {
    // When several rows are set in a column, the lowest row number wins.
    for (int r = 0; r < 4; ++r)
      if (IsCell(matrix, r, t))
        return r;
    return -1;
  }

  template<class M>
  void FillRow(M& matrix, int row) noexcept
  {
    matrix.Fill(0);
    for (int c = 0; c < MArp::Columns; ++c)
      matrix(row, c) = 1;
  }

  // True when the matrix equals what FillRow gives for that row; any non-zero cell counts as set.
  template<class M>
  bool IsRowOnly(M const& matrix, int row) noexcept
  {
    for (int r = 0; r < matrix.GetRowCount(); ++r)
      for (int c = 0; c < matrix.GetColumnCount(); ++c)
        if ((matrix(r, c) != 0) != (r == row))
          return false;
    return true;
  }

  /// One matrix as a compressed byte buffer sub-item, or back: `loadShort` decides what a shorter stored value
  /// gives (the stored bytes with the rest clear, or the default).
  template<class M>
  void StoreMatrix(MXmlStore& store, char const* name, M& matrix, bool isDefault, bool shortFillsRows,
                   int defaultRow)
  {
    MXmlItem& item = store.GetItem();
    MStringT<60> const key(name);
    if (store.IsSaving())
    {
      // A default matrix is not written; loading gives a missing one the same default, so both
      // directions must agree on defaultRow.
      if (!isDefault)
        item.GetSubItem(key)->SetValue(matrix.Data(), matrix.GetByteCount(), 1);
      return;
    }
    if (!item.HasSubItem(key))
    {
      FillRow(matrix, defaultRow);
      return;
    }
    // Called without a key, this relies on the HasSubItem test just above having found the item,
    // so no other lookup may come between them.
    MXmlItem& sub = *item.GetSubItem();
    try
    {
      // Of the five matrices only the sequence matrix accepts a shorter stored value; the other
      // four fall back to their default as a whole.
      if (shortFillsRows)
      {
        matrix.Fill(0);
        // Mode 2: a shorter value leaves the remaining cells zero-filled; a longer one is cut.
        if (sub.GetValue(matrix.Data(), matrix.GetByteCount(), 1, 2) == 0)
          FillRow(matrix, defaultRow);
      }
      else if (sub.GetValue(matrix.Data(), matrix.GetByteCount(), 1, 0) < matrix.GetByteCount())
        FillRow(matrix, defaultRow); // empty
    }
    catch (MException const&)
    {
      // Shorter than the matrix (mode 0), damaged or not a buffer: the default.
      FillRow(matrix, defaultRow);
    }
  }

  // Names and helps as strings, the helps below as arrays: a string made from a literal array refers to it, one made
  // from a pointer copies every character, and these settings are registered again on every load.
  template<class P>
  void DefineInt(P& parameter, MStringT<4> const& name, int minimum, int maximum, int value, MStringT<4> const& help)
  {
    parameter.Value.SetRange(minimum, maximum);
    parameter.SetI(nullptr, name, "~", help, value);
  }

  template<class P>
  void DefineDouble(P& parameter, MStringT<4> const& name, double minimum, double maximum, double value,
                    MStringT<4> const& help)
  {
    parameter.Value.SetRange(minimum, maximum);
    parameter.Value.SetDefaultValue(value);
    parameter.Value.SetValue(value);
    parameter.Value.SetChanged(true);
    parameter.SetD(nullptr, name, "~", help);
  }

  char const StepsHelp[] =
      "<name>Step count</name> controls the number of steps in the arpeggiator sequencer. Please note that "
      "<value>up/down</value> and similar generators keep their own order of notes, so for example if you enable "
      "<value>up</value> for all steps, then it doesn't really matter how many steps you use.";
  char const RateHelp[] =
      "<name>Rate</name> defines the sequencer speed. It is always in sync with the host and this parameter "
      "essentially controls the speed. The default value of 1/16 means each step takes 1/16th. So in monophonic mode "
      "there would be 1 note emitted every 1/16th, 4 times per quarter note.";
  char const OctavesHelp[] =
      "<name>Octaves</name> controls how many octaves the arpeggiator can produce. 1 octave means only the notes you "
      "are holding can be generated. A higher number makes it possible to emit the same notes in higher octaves.";
  char const NoteLengthHelp[] =
      "<name>Note length</name> controls the length of each note. 100% basically produces legato as each note is "
      "directly followed by the next one. Lower values makes the emitted notes shorter, leading to staccato.";
  char const ShuffleHelp[] =
      "<name>Shuffle</name> modifies the timing so that the arpeggiator stops producing straight notes, but rather "
      "shuffle (for a value of 100%) or even dotted (for a value of 200%).";
  char const SequenceLengthHelp[] =
      "<name>Sequencer length</name> controls the maximum sequence length for <value>up, down...</value> and other "
      "generators. It lets you provide some sense of rhythm.<p><example>For example, if you hold 4 notes and the "
      "number of octaves is 3, then 12 notes are generated by say <value>up</value> generator before the sequence "
      "starts from the beginning. You may want to select a sequencer length of 8, so that it starts repeating every "
      "8 notes, which may be more natural in a typical 4/4 rhythm.</example>";
  char const ChannelHelp[] =
      "<name>Channel</name> controls the MIDI channel the arpeggiator produces notes on. Of the value is not 'off', "
      "being the minimum, the arp will pass the input notes through and produce the arpeggiator notes on the "
      "selected channel. This can be used together with MIDI filtering to make different modules respond to "
      "different notes - normal and arp notes.";
  char const BankHelp[] =
      "<name>Bank</name> lets you create multiple arpeggiator matrices and switch between using automation, "
      "modulation etc.";
  char const TempoHelp[] =
      "<name>Tempo</name> controls the tempo, which is normally synced to host, but you can unsync the arp and let "
      "it flow on its own using this control.";
  char const HoldHelp[] =
      "<name>Hold</name> switch makes the arp listen only to note-on messages - pressing a key once enables it and "
      "pressing it second time disables it.";
} // namespace

// Even indexes are powers of two and odd ones are 1.5 times the index before: 0 to 5 give 1, 1.5,
// 2, 3, 4 and 6 steps per beat. An index out of range is clamped.
double MArpRate::StepsPerBeat(int index) noexcept
{
  index = std::clamp(index, 0, Count - 1);
  double const base = double(1 << (index / 2));
  return index % 2 ? base * 1.5 : base;
}

// ---- Banks ---------------------------------------------------------------------------------------------------------

void MArp::MBank::SetDefaults() noexcept
{
  // These rows are the neutral choices in PlayStep: octave row 2 shifts by 2 − 2 = 0 octaves, and
  // row 0 of the last three means full velocity, full length and no skipped notes.
  FillRow(Matrix, UpRow);
  FillRow(OctaveMatrix, 2);
  FillRow(VelocityMatrix, 0);
  FillRow(LengthMatrix, 0);
  FillRow(ProbabilityMatrix, 0);
}

bool MArp::MBank::IsDefaultSequence() const noexcept
{
  return IsRowOnly(Matrix, UpRow);
}

bool MArp::MBank::IsDefaultOctaves() const noexcept
{
  return IsRowOnly(OctaveMatrix, 2);
}

bool MArp::MBank::IsDefaultMatrix(Matrix4 const& matrix) noexcept
{
  return IsRowOnly(matrix, 0);
}

// Saving first completes the octave matrix in place: a column without a set cell gets row 2, no
// shift, which is also what PlayStep plays for an empty column, so the sound stays the same.
void MArp::MBank::Store(MXmlStore& store)
{
  if (store.IsSaving())
    for (int c = 0; c < Columns; ++c)
    {
      bool any = false;
      for (int r = 0; r < 5; ++r)
        any = any || OctaveMatrix(r, c) != 0;
      if (!any)
        OctaveMatrix(2, c) = 1;
    }
  StoreMatrix(store, "Matrix", Matrix, IsDefaultSequence(), true, UpRow);
  StoreMatrix(store, "OctaveMatrix", OctaveMatrix, IsDefaultOctaves(), false, 2);
  StoreMatrix(store, "VelocityMatrix", VelocityMatrix, IsDefaultMatrix(VelocityMatrix), false, 0);
  StoreMatrix(store, "LengthMatrix", LengthMatrix, IsDefaultMatrix(LengthMatrix), false, 0);
  StoreMatrix(store, "ProbabilityMatrix", ProbabilityMatrix, IsDefaultMatrix(ProbabilityMatrix), false, 0);
}

// ---- Life cycle ----------------------------------------------------------------------------------------------------

MArp::MArp(MAudioPlugin& plugin) : m_plugin(&plugin), m_banks(new MBank[BankCount])
{
  for (int n = 0; n < NoteCount; ++n)
  {
    m_heldCounts[n].store(0, std::memory_order_relaxed);
    m_heldVelocities[n].store(1.0, std::memory_order_relaxed);
  }
  // Reserved up front because PlayStep adds note-offs only while the size is below the capacity,
  // so that no allocation happens while processing.
  m_pending.reserve(PendingCapacity);
  name = "ARP";
  SetUndefined();
  // Added after SetUndefined, so setting the defaults cannot reach the handler during
  // construction.
  Enabled.OnProcessingChange.Add(this, &MArp::OnEnableAutomated);
  // The step event is raised from the audio thread: its queue keeps room for it.
  MEventProcessor::Global.AddRealtimeSource();
}

MArp::~MArp()
{
  // Balances the AddRealtimeSource call of the constructor.
  MEventProcessor::Global.RemoveRealtimeSource();
}

// Returns the settings to their defaults and ends with Initialize, which also forgets the held
// keys and drops queued note-offs without sending them. The banks' matrices are left as they are.
void MArp::SetUndefined()
{
  Enabled.SetB(nullptr, "Enabled", "~", "", 0, MParameterButtonType::Default, 0);
  // Kept equal to the switch set just above, so OnEnableAutomated sees a change only when the
  // state really differs.
  m_lastEnabled = false;
  DefineInt(Steps, "Steps", 1, 32, 8, StepsHelp);
  Rate.SetE(nullptr, "Rate", "~", RateHelp, 2);
  DefineInt(Octaves, "Octaves", 1, 5, 1, OctavesHelp);
  DefineDouble(NoteLength, "Note length", 0, 1, 1, NoteLengthHelp);
  DefineDouble(Shuffle, "Shuffle", 0, 2, 0, ShuffleHelp);
  DefineInt(SequenceLength, "Sequence length", 1, 32, 32, SequenceLengthHelp);
  DefineInt(Bank, "Bank", 1, BankCount, 1, BankHelp);
  Bank.Number = 140300;
  Bank.SetFlag(MParameter::HostAutomatable, false);
  DefineInt(Channel, "Channel", 0, 16, 0, ChannelHelp);
  Channel.Number = 140000;
  DefineDouble(Tempo, "Tempo", 10, 3200, 10, TempoHelp);
  Tempo.SetFlag(MParameter::HostAutomatable, false);
  Tempo.SetFlag(0x80, false);
  Hold.SetB(nullptr, "Hold", "~", HoldHelp, 0, MParameterButtonType::Default, 0);
  Hold.SetFlag(MParameter::HostAutomatable, false);
  Hold.SetFlag(0x80, false);
  Monophonic = false;
  IgnoreVelocity = true;
  NoteLength8 = false;
  AutoReset = true;
  GetBank(Bank.Value.GetValue()).Exists = true;
  Initialize();
}

// Returns the running state to its start: no held keys, no queued note-offs, first step.
void MArp::Initialize()
{
  // Lies far enough from a host at its start to trigger the resynchronisation in Process: with the
  // host at beat 0 the distance is 10, and 1 is enough.
  m_position = -10;
  m_nextStep = -10;
  for (int n = 0; n < NoteCount; ++n)
  {
    m_heldCounts[n].store(0, std::memory_order_relaxed);
    m_heldVelocities[n].store(1.0, std::memory_order_relaxed);
  }
  m_stepIndex = 0;
  std::fill(std::begin(m_counters), std::end(m_counters), 0);
  m_newNote.store(false, std::memory_order_relaxed);
  ClearMIDI();
  m_pending.clear();
  m_pending.reserve(PendingCapacity);
  // The fixed seed makes random rows and probabilities repeat the same choices after each
  // initialisation.
  m_random = RandomSeed;
}

// The parameter counts banks from 1 and the array from 0; values outside the range give the first
// or last bank.
MArp::MBank& MArp::GetBank(int value) noexcept
{
  return m_banks[std::clamp(value, 1, BankCount) - 1];
}

int MArp::GetHeldCount(int n) const noexcept
{
  return n >= 0 && n < NoteCount ? m_heldCounts[n].load(std::memory_order_relaxed) : 0;
}

// A linear congruential generator with 48 bits of state. The upper 32 bits are returned because
// the low bits of such a generator repeat after short periods.
std::uint32_t MArp::NextRandom() noexcept
{
  m_random = (m_random * 0x5DEECE66Dull + 11) & RandomMask;
  return std::uint32_t(m_random >> 16);
}

void MArp::OnEnableAutomated(MOnNotifyParams&)
{
  bool const now = Enabled.GetState() != 0;
  // A notification that does not change the state is ignored, so the panic comes once per switch,
  // on as well as off.
  if (now == m_lastEnabled)
    return;
  m_lastEnabled = now;
  m_plugin->ProcessPanic();
}

// ---- Note input ----------------------------------------------------------------------------------------------------

void MArp::ProcessNote(MMIDINoteParams& note)
{
  int const n = note.note;
  // The tables have one entry per note number: anything else is not a note to hold.
  if (n < 0 || n >= NoteCount || note.kind == 2)
    return;
  // The lock is held for the consistency check only. When the check or the lock throws, the note
  // is ignored and the counts keep their values; exceptions other than MException are also
  // reported.
  try
  {
    MLockerT<1> lock(synchronizer, true, 1);
    CheckConsistency();
  }
  catch (MException const&)
  {
    return;
  }
  catch (...)
  {
    MReportSystemException("MArp::ProcessNote");
    return;
  }
  std::atomic<int>& count = m_heldCounts[n];
  bool const on = note.kind != 0;
  // With Hold each key is a toggle: the first press sets the count to 1, releases do nothing, and
  // the next press sets it to 0. That second press leaves the new-note flag alone, so switching a
  // key off does not restart the sequence.
  if (Hold.GetState())
  {
    if (!on)
      return;
    if (count.load(std::memory_order_relaxed) != 0)
    {
      count.store(0, std::memory_order_relaxed);
      return;
    }
    count.store(1, std::memory_order_relaxed);
    m_heldVelocities[n].store(note.velocity, std::memory_order_relaxed);
    m_newNote.store(true, std::memory_order_relaxed);
    return;
  }
  if (!on)
  {
    // A release the sustain pedal keeps sounding comes again when the pedal goes up; taking it now as well would
    // release a key pressed again meanwhile.
    if (note.held)
      return;
    int const c = count.load(std::memory_order_relaxed);
    // Counts overlapping presses of one key, for example from two channels: 2 becomes 1 and the
    // key stays held, 1 becomes 0, and a stray release at 0 stays at 0 instead of going negative.
    count.store(c < 2 ? 0 : c - 1, std::memory_order_relaxed);
    return;
  }
  // The latest press decides the velocity, even while an earlier press of the same key is still
  // counted.
  m_heldVelocities[n].store(note.velocity, std::memory_order_relaxed);
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  m_newNote.store(true, std::memory_order_relaxed);
}

// ---- Block ---------------------------------------------------------------------------------------------------------

void MArp::ResetModulators() noexcept
{
  // Only modulators with ArpReset restart. The start phase is reduced to its fractional part, so
  // 2.25 gives 0.25 and −0.25 gives 0.75; a phase that is not finite starts at 0.
  for (int i = 0; i < m_plugin->LFOs.GetCount(); ++i)
  {
    MAudioPlugin::MLFO& lfo = m_plugin->LFOs.GetItem(i);
    if (!lfo.ArpReset)
      continue;
    double const start = lfo.phase - std::floor(lfo.phase);
    lfo.OscillatorPhase = std::isfinite(start) ? start : 0.0;
  }
}

// Sends one note to the plug-in's forwarding, its own note handling and its MIDI output. False
// means the lock was busy and nothing was sent; callers then stop.
bool MArp::Emit(MMIDINoteParams& note)
{
  MAudioPlugin& plugin = *m_plugin;
  // Only tried: the audio thread never waits here (it usually holds this lock already, and enters recursively).
  MSynchronizer* const lock = plugin.synchronizer;
  if (lock && !lock->Enter(false, 1, false))
    return false;
  plugin.ProcessNotePerformForward(note, true);
  // Only the forwarding runs under the lock taken here; the two calls below come after its
  // release.
  if (lock)
    lock->Exit(1);
  plugin.ProcessNotePerformCore(note, true);
  plugin.GenerateNote(note.offset, note.channel, char(note.note), note.velocity, note.kind != 0);
  return true;
}

// Sends the queued note-offs that fall into this block and rebases the others: with 512 samples,
// offset 700 becomes 188 for the next block.
bool MArp::EmitPendingNoteOffs(int samples)
{
  // Offset ascending, equal offsets by channel: an insertion sort (no allocation; the list is nearly in order).
  for (std::size_t i = 1; i < m_pending.size(); ++i)
  {
    MMIDINoteParams const entry = m_pending[i];
    std::size_t j = i;
    for (; j > 0 && (m_pending[j - 1].offset > entry.offset ||
                     (m_pending[j - 1].offset == entry.offset && m_pending[j - 1].channel > entry.channel));
         --j)
      m_pending[j] = m_pending[j - 1];
    m_pending[j] = entry;
  }
  std::size_t due = 0;
  while (due < m_pending.size() && m_pending[due].offset < samples)
  {
    if (!Emit(m_pending[due]))
    {
      // The entries already sent leave the list, so none is sent twice, while the one that failed
      // stays queued for the next call.
      m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(due));
      return false;
    }
    ++due;
  }
  m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(due));
  for (MMIDINoteParams& entry : m_pending)
    entry.offset -= samples;
  return true;
}

void MArp::Process(int samples)
{
  if (!Enabled.GetState() || samples < 0)
    return;
  MAudioPlugin& plugin = *m_plugin;
  MMIDIState const& host = plugin.transport;

  // Tempo and clock base. A host tempo that is not positive and finite counts as 120, as no tempo does.
  bool const ownTempo = Tempo.Value.GetValue() >= Tempo.Value.GetMinimum() + 1e-10;
  // The tempo parameter at its minimum means following the host; a value above it runs the
  // arpeggiator on its own tempo.
  double tempo = ownTempo ? Tempo.Value.GetValue() : host.tempo;
  if (!(tempo > 0) || !std::isfinite(tempo))
    tempo = 120;
  // Samples per beat: 48000 Hz at tempo 120 gives 24000.
  double const S = plugin.SampleRate * 60 / tempo;
  MBank& bank = GetBank(Bank.Value.GetValue());
  // Store saves only banks marked as existing, so a bank that has been selected while processing
  // is kept.
  bank.Exists = true;
  // Comes before the steps and before the test of S, so that old notes end before new ones start.
  if (!EmitPendingNoteOffs(samples))
    return;
  // No rate yet (before set-up): no step grid to place notes on.
  if (!(S > 0) || !std::isfinite(S))
    return;
  // Looks four samples back, so that a host position rounded to just past a step boundary still
  // finds that step. The lower bound of 1 limits the shift to four beats.
  double const hostStart = host.position - 4 / std::max(1.0, S);

  double const R = MArpRate::StepsPerBeat(Rate.Value.GetIndex());
  double const L = NoteLength.GetProcessingValue() * (NoteLength8 ? 8 : 1);
  double const shuffle = Shuffle.GetProcessingValue();
  bool const shuffled = std::fabs(shuffle) >= 1e-10;
  // The share of a step by which odd steps are delayed: shuffle 1 gives 1/3, so a pair of steps
  // lasts 4/3 and 2/3 (2:1), and shuffle 2 gives 1/2, so 3/2 and 1/2 (3:1). Both formulas give 1/3
  // at 1, so there is no jump.
  double const g = !shuffled ? shuffle : shuffle <= 1 ? shuffle / 3 : (shuffle + 1) / 6;
  int const steps = std::max(1, Steps.Value.GetValue());

  bool const playing = (host.flags & 1) != 0 && std::isfinite(hostStart);
  if (playing)
  {
    // Without automatic reset the step follows from the song position in every block. With 4 steps
    // per beat, 8 steps and position 2.9, the product is 11.6, so the next step lies at 12 / 4 =
    // 3.0 and has index 12 mod 8 = 4.
    if (!AutoReset)
    {
      m_position = hostStart;
      m_nextStep = std::ceil(hostStart * R) / R;
      double const index = std::fmod(std::trunc(hostStart * R) + 1, double(steps));
      m_stepIndex = int(index < 0 ? index + steps : index);
    }
    else if (std::fabs(m_position - hostStart) >= 1)
    {
      // A distance of a beat or more means that the host jumped or that Initialize ran. Only the
      // position and next boundary move; the step index continues.
      m_position = hostStart;
      m_nextStep = std::ceil(hostStart * R) / R;
    }
  }
  double const P = playing && !ownTempo ? hostStart : m_position;
  // Already advanced for the next block; the steps below are placed relative to P, the start of
  // this one.
  m_position += samples / S;

  // Reset targets: the boundary at or after P, or the one just before when P is less than a tenth of a step past.
  double const x = P * R;
  double a = std::ceil(x);
  // With 4 steps per beat, position 2.02 gives 8.08 and falls back to boundary 8, played at once,
  // while 2.05 gives 8.2 and waits for 9.
  if (a - x > 0.9)
    a -= 1;
  // The even boundary of the pair, such as 8 for 9, because a shuffled sequence must restart at
  // the long step of a pair.
  double const a2 = a - std::fmod(a, 2.0);

  bool played = false;
  int notes[NoteCount];
  int N = 0;
  // The pass limit bounds the work of one block when steps are extremely short.
  for (int pass = 0; pass < 1000; ++pass)
  {
    // A new key restarts the sequence. With shuffle the flag stays set over an odd step and takes
    // effect at the following even one, so a pair is not broken.
    if (AutoReset && m_newNote.load(std::memory_order_relaxed) && !(shuffled && (m_stepIndex & 1)))
    {
      m_nextStep = (shuffled ? a2 : a) / R;
      m_stepIndex = 0;
      std::fill(std::begin(m_counters), std::end(m_counters), 0);
      m_newNote.store(false, std::memory_order_relaxed);
    }
    if (m_stepIndex == 0)
      ResetModulators();
    // The offset is clamped to 0 before the end test, so a zero-sample block plays nothing.
    double const at = std::trunc((m_nextStep - P) * S);
    // A step that already lies behind the block start plays at its first sample.
    double const clamped = at > 0 ? at : 0.0;
    if (!(clamped < samples))
      break;
    int const o = int(clamped);
    int const t = m_stepIndex;
    double const u = m_nextStep;
    // Rounding to the grid keeps errors from adding up. With R = 4 and g = 1/3, the even step at
    // 2.0 is followed by one at (8 + 1 + 1/3) / 4 = 2.333; from there g is taken off again and the
    // next is at 10 / 4 = 2.5.
    double const w = t % 2 == 0 ? (std::rint(u * R) + 1 + g) / R : (std::rint(u * R - g) + 1) / R;
    // The held keys are read once, at the block's first step, in ascending order, so all steps of
    // one block use the same chord.
    if (!played)
    {
      played = true;
      for (int n = 0; n < NoteCount; ++n)
        if (m_heldCounts[n].load(std::memory_order_relaxed) > 0)
          notes[N++] = n;
    }
    // Moved on before playing, so a step whose notes could not be sent is not repeated in the next
    // block.
    m_nextStep = w;
    m_stepIndex = (t + 1) % steps;
    if (N > 0 && !PlayStep(bank, t, u, w, o, samples, S, L, notes, N))
      break;
  }
  // Raised at most once per block, however many steps it held, and also when no key was down.
  if (played)
    OnStep.ExecuteOnceNoCheck(MEventProcessor::Global, MOnNotifyParams{nullptr, this, 0});
}

// Plays column t at sample offset o and returns false as soon as a note cannot be sent. The caller
// guarantees N > 0, which the divisions by N need.
bool MArp::PlayStep(MBank& bank, int t, double u, double w, int o, int samples, double S, double L,
                    int const* notes, int N)
{
  int shifts[5];
  int shiftCount = 0;
  // Rows 0 to 4 shift by +2 to −2 octaves, and each set row adds another copy of the note.
  for (int r = 0; r < 5; ++r)
    if (IsCell(bank.OctaveMatrix, r, t))
      shifts[shiftCount++] = 2 - r;
  if (shiftCount == 0)
    shifts[shiftCount++] = 0;
  int const velocityRow = FirstSetRow(bank.VelocityMatrix, t);
  int const lengthRow = FirstSetRow(bank.LengthMatrix, t);
  int const probabilityRow = FirstSetRow(bank.ProbabilityMatrix, t);
  // Rows 0 to 3 give the factors 1, 0.75, 0.5 and 0.25; a column without a set cell gives 0.
  double const Fv = velocityRow < 0 ? 0.0 : 1.0 - 0.25 * velocityRow;
  double const Fl = lengthRow < 0 ? 0.0 : 1.0 - 0.25 * lengthRow;
  unsigned const level = probabilityRow < 0 ? 0u : unsigned(4 - probabilityRow);

  double const D = (w - u) * L * Fl;
  double const dd = std::trunc(D * S);
  // Two samples are taken off so that a full-length note ends before the next step starts: 0.25
  // beats at 24000 samples per beat are 6000, giving 5998. Very short notes last one sample, and
  // the upper limit keeps the conversion within int.
  int d = dd < 4 ? 1 : dd > 1e9 ? 1000000000 : int(dd) - 2;
  // Settings 0 and 1 both give channel index 0, and 16 gives 15.
  int const channel = std::max(Channel.Value.GetValue(), 1) - 1;
  int const octaves = std::max(1, Octaves.Value.GetValue());
  int const T = N * octaves;
  int const sequence = std::max(1, SequenceLength.Value.GetValue());

  for (int row = 0; row < RowCount; ++row)
  {
    if (!IsCell(bank.Matrix, row, t))
      continue;
    // Each row plays note indexes first .. last of the held notes, transposed.
    int first = 0, last = 0, transposition = 0;
    // Walks up through the chord and then through the octaves: with 3 held notes, k = 4 is the
    // second note one octave up.
    auto position = [&](int k) {
      first = last = k % N;
      transposition = 12 * (k / N);
    };
    // The mirror of position: with 3 notes and 2 octaves, k = 0 is the highest note one octave up
    // and k = 5 the lowest untransposed.
    auto down = [&](int k) {
      first = last = N - 1 - k % N;
      transposition = 12 * (octaves - 1 - k / N);
    };
    // Each generator row keeps its own counter between steps. It is checked before use because the
    // chord, octaves or sequence length may have shrunk since the last step. Valid only from UpRow
    // on.
    auto counter = [&](int bound) -> int& {
      int& C = m_counters[row - UpRow];
      if (C >= bound)
        C = 0;
      return C;
    };
    // Takes every second index, first the even and then the odd ones: a bound of 5 gives 0, 2, 4,
    // 1, 3. With a single index there is no odd pass.
    auto twoPass = [&](int bound) -> int {
      int& C = m_counters[row - UpRow];
      if (C >= bound)
        C = C % 2 ? 0 : (T >= 2 ? 1 : 0);
      int const k = C;
      C += 2;
      return k;
    };
    // These rows play the lowest held note, transposed: row 0 by +12 semitones, row 5 by +7.
    if (row < LowestNoteRows)
      transposition = 12 - row;
    else if (row < HeldNoteRows)
      first = last = (row - 12) % N;
    else if (row == RandomRow)
      position(int(NextRandom() % unsigned(T)));
    else if (row == UpRow || row == DownRow)
    {
      // The shorter of all available notes and the sequence length sets the cycle: 12 notes with
      // length 8 repeat after 8.
      int& C = counter(std::min(T, sequence));
      int const k = C++;
      row == UpRow ? position(k) : down(k);
    }
    else if (row == UpTwoPassRow || row == DownTwoPassRow)
    {
      int const k = twoPass(std::min(T, sequence));
      row == UpTwoPassRow ? position(k) : down(k);
    }
    else if (row == UpDownRow || row == UpDownRepeatRow)
    {
      // With T = 4 the plain form gives 0 1 2 3 2 1 and the repeating one 0 1 2 3 3 2 1 0. With T
      // = 1 the plain bound is 0, so the counter returns to 0 each time.
      int const turn = row == UpDownRow ? 2 * T - 2 : 2 * T - 1;
      int& C = counter(std::min(row == UpDownRow ? 2 * T - 2 : 2 * T, sequence));
      int const c = C++;
      position(c < T ? c : std::max(0, turn - c));
    }
    else
    {
      // The remaining row plays the whole chord at once.
      first = 0;
      last = N - 1;
    }

    for (int k = first; k <= last; ++k)
    {
      int const held = notes[k];
      double const base = IgnoreVelocity ? 1.0 : m_heldVelocities[held].load(std::memory_order_relaxed);
      // The draw is 0 to 4, so a note plays with a chance of (level + 1) / 5: always in row 0, two
      // in five in row 3, one in five without a set cell. One draw covers all octave copies of the
      // note.
      if (NextRandom() % 5u > level)
        continue;
      for (int s = 0; s < shiftCount; ++s)
      {
        // A result outside the note range is left out, not folded back into it.
        int const n = held + transposition + 12 * shifts[s];
        if (n < 0 || n >= NoteCount)
          continue;
        MMIDINoteParams on;
        on.offset = o;
        on.time = u;
        on.channel = char(channel);
        on.note = static_cast<signed char>(n);
        on.kind = 1;
        on.velocity = base * Fv;
        if (!Emit(on))
          return false;
        // Copied from the note-on, so the pair matches even if the channel or chord changes before
        // the note ends.
        MMIDINoteParams off = on;
        off.kind = 0;
        off.time = u + D;
        long long const end = (long long)o + d;
        if (end < samples)
        {
          off.offset = int(end);
          if (!Emit(off))
            return false;
        }
        else if (m_pending.size() < m_pending.capacity())
        {
          // Relative to the next block, because this block's rebasing has already run: start 100
          // plus 5998 in a block of 512 gives 5586.
          off.offset = int(end - samples);
          m_pending.push_back(off);
        }
        else
        {
          // The list keeps its set-up size: a surplus note-off ends its note at the block's last sample.
          off.offset = samples - 1;
          if (!Emit(off))
            return false;
        }
      }
    }
  }
  return true;
}

// ---- Host parameters and storage -----------------------------------------------------------------------------------

void MArp::AddAutomation(int idBase)
{
  MStringT<60> const group("Arpeggiator");
  // NoteLength8, Monophonic, IgnoreVelocity and AutoReset are plain flags, not parameters, and are
  // kept only through Store.
  MParameter* const list[] = {&Enabled, &Steps,   &Rate, &Octaves, &NoteLength, &Shuffle,
                              &SequenceLength, &Channel, &Bank, &Tempo,   &Hold};
  for (MParameter* parameter : list)
    m_plugin->AddParameter(*parameter, group, idBase, -1, 1);
}

// Without withEnabled the on/off switch is neither saved nor loaded.
void MArp::Store(MXmlStore& store, char withEnabled)
{
  if (withEnabled)
  {
    Enabled.StoreValue(store, "Enabled", 0);
    m_lastEnabled = Enabled.GetState() != 0;
  }
  Steps.StoreValue(store, "Steps", 8);
  int rate = Rate.Value.GetIndex();
  store.Store("Rate", rate, 4);
  if (store.IsLoading())
  {
    // The index comes from stored data, so it is limited to the existing rates before use.
    Rate.Value.SetIndex(std::clamp(rate, 0, MArpRate::Count - 1));
    Rate.Value.SetChanged(true);
  }
  Octaves.StoreValue(store, "Octaves", 1);
  NoteLength.StoreValue(store, "NoteLength", 1);
  char flag = NoteLength8;
  store.Store("NoteLength8", flag, 0);
  NoteLength8 = flag != 0;
  Shuffle.StoreValue(store, "Shuffle", 0);
  SequenceLength.StoreValue(store, "SequenceLength", 32);
  Channel.StoreValue(store, "Channel", 0);
  Bank.StoreValue(store, "Bank", 1);
  Tempo.StoreValue(store, "Tempo", 10);
  Hold.StoreValue(store, "Hold", 0);
  flag = Monophonic;
  store.Store("Monophonic", flag, 0);
  Monophonic = flag != 0;
  flag = IgnoreVelocity;
  store.Store("IgnoreVelocity", flag, 1);
  IgnoreVelocity = flag != 0;
  flag = AutoReset;
  store.Store("AutoReset", flag, 1);
  AutoReset = flag != 0;

  // The first bank lives directly in the arpeggiator's own item; the others use sub-items named
  // Bank2 onwards, matching the numbers of the Bank parameter.
  m_banks[0].Store(store);
  m_banks[0].Exists = true;
  MXmlItem& item = store.GetItem();
  for (int b = 1; b < BankCount; ++b)
  {
    MStringT<60> key("Bank");
    key << (b + 1);
    MBank& bank = m_banks[b];
    if (store.IsSaving())
    {
      if (bank.Exists)
      {
        MXmlStore sub(store, *item.GetSubItem(key));
        bank.Store(sub);
      }
      continue;
    }
    // Reset before loading, so a bank missing from the settings does not keep the contents of
    // earlier ones.
    bank.SetDefaults();
    bank.Exists = false;
    if (item.HasSubItem(key))
    {
      MXmlStore sub(store, *item.GetSubItem());
      bank.Exists = true;
      bank.Store(sub);
    }
  }
}
