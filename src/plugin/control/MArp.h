#pragma once

// MArp (MAudioPlugin::MArp): the plug-in's arpeggiator. It turns the notes the player holds into a rhythmic stream
// of MIDI notes in time with the host's tempo and transport (or a tempo of its own). What each step plays comes
// from a step bank: five on/off matrices of 32 columns (one per step) choosing which held notes sound, in which
// octaves, how loud, how long and how likely. The generated notes go through the plug-in's MIDI processor (so
// modules listening to MIDI hear them as played notes) and out of its MIDI output.
//
// Timing: a step at offset o = trunc((step time − block start) × samples per beat); a note lasts d − 2 samples of
// its d (1 sample below 4) so the next note-on never meets its predecessor's note-off; note-offs past the block
// wait in a pending list reserved at set-up.
//
// Threads: settings and Store on the main thread under the plug-in's locks; Process on the audio thread inside the
// plug-in's processing, where it allocates nothing and waits for no lock (the MIDI processor's lock is only tried);
// ProcessNote wherever the plug-in performs its MIDI events: the held-note tables are relaxed atomics that Process
// reads once per block.

#include "audio/midi/MMIDI.h"
#include "kernel/containers/MArray2.h"
#include "kernel/events/MEvent.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterInt.h"
#include "plugin/presets/MPresetBase.h"
#include "values/MValueTempo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MAudioPlugin;
class MXmlStore;

/// The arpeggiator's rates: index i plays 2^(i div 2) steps per beat, × 1.5 for odd (triplet) indexes.
struct MArpRate
{
  static constexpr int Count = 10;
  static constexpr char const* Names[Count] = {"1/4x",  "1/4x T",  "1/8x",  "1/8x T",  "1/16x",
                                               "1/16x T", "1/32x", "1/32x T", "1/64x", "1/64x T"};
  /// Steps per beat of a rate index (clamped to the table).
  static double StepsPerBeat(int index) noexcept;
};

class MArp : public MPresetBase, public MMIDIProcessorBase
{
public:
  static constexpr int Columns = 32;
  static constexpr int BankCount = 64;
  /// Note-offs the pending list holds; more in one block play at the block's last sample.
  static constexpr int PendingCapacity = 4096;
  /// The random state after construction and every Initialize (the generator is POSIX's 48-bit drand48 family).
  static constexpr std::uint64_t RandomSeed = 235342;

  /// Rows of Matrix.
  enum Row : int
  {
    LowestNoteRows = 13, ///< 0 .. 12: the lowest held note, 12 − row semitones up
    HeldNoteRows = 17,   ///< 13 .. 16: held note (row − 12) mod N
    RandomRow = 17,
    UpRow = 18,
    UpTwoPassRow = 19,
    DownRow = 20,
    DownTwoPassRow = 21,
    UpDownRow = 22,
    UpDownRepeatRow = 23,
    ChordRow = 24,
    RowCount = 25,
  };

  /// One step bank: the note rows, octave shifts (+2 .. −2), velocity, length and probability levels, one byte
  /// per cell (set when not 0), one column per step.
  class MBank
  {
  public:
    using Matrix4 = MArray2<char, 4, Columns, 0>;

    /// The defaults: up (row 18), shift 0, full velocity, length and probability in every column.
    MBank() noexcept { SetDefaults(); }
    void SetDefaults() noexcept;

    bool IsDefaultSequence() const noexcept;
    bool IsDefaultOctaves() const noexcept;
    /// For any of the three 4-row matrices: row 0 set in every column, every other cell clear.
    static bool IsDefaultMatrix(Matrix4 const& matrix) noexcept;

    /// Saves the matrices that differ from their defaults as compressed byte buffers ("Matrix", "OctaveMatrix",
    /// "VelocityMatrix", "LengthMatrix", "ProbabilityMatrix"; octave columns with no row set get row 2 first), or
    /// loads them: a missing sub-item, an empty Matrix or a shorter 4- or 5-row matrix gives the default, a shorter
    /// Matrix fills its first rows and leaves the rest clear, a longer one is cut. [main thread; allocates]
    void Store(MXmlStore& store);

    MArray2<char, RowCount, Columns, 0> Matrix;
    MArray2<char, 5, Columns, 0> OctaveMatrix;
    Matrix4 VelocityMatrix;
    Matrix4 LengthMatrix;
    Matrix4 ProbabilityMatrix;
    /// The bank came into being (selected during processing or loaded); only such banks are saved.
    bool Exists = false;
  };

  /// The parts and parameters, SetUndefined, the MIDI part named "ARP", the enable handler. [main thread]
  explicit MArp(MAudioPlugin& plugin);
  ~MArp() override;
  MArp(MArp const&) = delete;
  MArp& operator=(MArp const&) = delete;

  /// Every parameter's name, key, help, range and default, the host-ID bases of Channel and Bank, the stored flags'
  /// defaults, bank 1 in being, then Initialize. [main thread]
  void SetUndefined();
  /// The running state back to its start: clock at −10 beats, no held notes (velocities 1), step 0, counters 0,
  /// the MIDI part cleared, the pending list emptied (and reserved), the random state 235342. [set-up]
  void Initialize();
  /// A performed note into the held-note tables (Hold latches note-ons; notes outside 0..127 are ignored; a
  /// release the sustain pedal holds counts when the pedal goes up).
  /// [the thread that performs MIDI; no allocation]
  void ProcessNote(MMIDINoteParams& note) override;
  /// The notes of one block of `samples` samples. [audio thread; no allocation, no waiting]
  void Process(int samples);
  /// A reset point of the pattern: every modulator whose ArpReset is on takes its MIDI-reset Phase (reduced to one
  /// cycle; a non-finite Phase gives 0) as its running phase. [audio thread; no allocation]
  void ResetModulators() noexcept;
  /// Registers the host parameters under "Arpeggiator" with host-ID base `idBase` (Channel and Bank keep their
  /// larger own bases). [main thread; allocates]
  void AddAutomation(int idBase);
  /// Saves or loads the settings on the arpeggiator's item (attributes written only away from their defaults),
  /// bank 1 into the same item and banks 2 .. 64 in "Bank2" … "Bank64". [main thread, under the plug-in's locks]
  void Store(MXmlStore& store, char withEnabled);
  /// Enabled's change handler: on a real change, the plug-in's MIDI processor panics (silencing every note).
  void OnEnableAutomated(MOnNotifyParams& params);

  /// The bank of Bank value `value` (1 .. 64, clamped).
  MBank& GetBank(int value) noexcept;
  /// The step index of the next step to play and the six counters of rows 18 to 23. [tests and editors]
  int GetStepIndex() const noexcept { return m_stepIndex; }
  int GetCounter(int row) const noexcept { return m_counters[row - UpRow]; }
  double GetPosition() const noexcept { return m_position; }
  /// How often the held-note tables count note `n` as held (0 for a note outside 0..127).
  int GetHeldCount(int n) const noexcept;
  /// Note-offs waiting for a later block.
  int GetPendingCount() const noexcept { return int(m_pending.size()); }
  /// The next 32-bit draw of the generator. [tests]
  std::uint32_t NextRandom() noexcept;

  MParameterBool Enabled;
  MParameterIntT<MValueNumber<int, int, 1, 0>> Steps;
  MParameterEnumT<MArpRate> Rate;
  MParameterIntT<MValueNumber<int, int, 1, 0>> Octaves;
  MParameterDoubleT<MValuePercents, double> NoteLength;
  MParameterDoubleT<MValuePercents, double> Shuffle;
  MParameterIntT<MValueNumber<int, int, 1, 0>> SequenceLength;
  MParameterIntT<MValueNumber<int, int, 1, 0>> Bank;
  /// 0 ("Off"): the arpeggiator captures the input notes and plays on channel index 0; 1 to 16: input notes pass
  /// through too, and the arpeggiator plays on that channel.
  MParameterIntT<MValueMinOffT<MValueNumber<int, int, 1, 0>>> Channel;
  MParameterDoubleT<MTempoValue, double> Tempo;
  MParameterBool Hold;

  /// Stored, read by no step of the processing.
  bool Monophonic = false;
  bool IgnoreVelocity = true;
  /// Note length × 8.
  bool NoteLength8 = false;
  /// Keep an own step grid (resynchronised only by a host jump of a beat or more) and restart on a new note.
  bool AutoReset = true;

  /// Raised (once queued per block) after a block that played a step; no arguments.
  MEvent<MOnNotifyParams> OnStep;

private:
  /// One note-on or note-off to the plug-in's MIDI processor and output; false when the processor's lock was busy
  /// (the block ends there).
  bool Emit(MMIDINoteParams& note);
  /// Emits the pending note-offs due in this block and moves the others' offsets to the next block.
  bool EmitPendingNoteOffs(int samples);
  /// Plays column t; false when emitting failed.
  bool PlayStep(MBank& bank, int t, double u, double w, int o, int samples, double samplesPerBeat, double lengthFactor,
                int const* notes, int N);

  MAudioPlugin* m_plugin;
  bool m_lastEnabled = false;
  double m_position = -10;
  double m_nextStep = -10;
  int m_stepIndex = 0;
  int m_counters[6] = {};
  std::atomic<bool> m_newNote{false};
  std::vector<MMIDINoteParams> m_pending;
  /// The 64 banks, made with the arpeggiator so the block never allocates one.
  std::unique_ptr<MBank[]> m_banks;
  std::atomic<int> m_heldCounts[NoteCount];
  std::atomic<double> m_heldVelocities[NoteCount];
  std::uint64_t m_random = RandomSeed;
};
