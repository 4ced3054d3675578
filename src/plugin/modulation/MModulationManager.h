#pragma once

// The named modulation sources of a plug-in and what each voice keeps of them.
//
// MModulationSource: what a source offers the modulation processors (its name, an optional on/off parameter, a
// constant flag and four operations). MModulationManager: the plug-in's list of sources with its name look-up,
// the analog drift settings the processors read, and the per-voice streams (GetStream). MModulationManagerVoice:
// one per voice, one stream record per source, the sources active for the voice and the voice's analog drift
// curves. The library defines no source; a plug-in that has some fills the manager and gives each voice its
// MModulationManagerVoice (MVoiceInfo::ModulationVoice).
//
// Threads: the source list, the names and the drift settings are set up on the main thread before processing and
// only read on the audio thread. A voice's records, drift states and random state belong to the thread that
// processes the voice. GetStream and GetNextAnalogDriftState allocate only when a record or the drift list has to
// grow beyond what MModulationManagerVoice::Reserve prepared.

#include "kernel/strings/MString.h"
#include "parameters/MParameterModulation.h"

#include <cstdint>
#include <memory>
#include <vector>

class MParameter;

/// One modulation source. Values lie in 0..1.
class MModulationSource
{
public:
  /// Flag bit: the value never changes within a block for any voice.
  static constexpr unsigned char Constant = 0x02;

  MModulationSource() = default;
  virtual ~MModulationSource() = default;
  MModulationSource(MModulationSource const&) = delete;
  MModulationSource& operator=(MModulationSource const&) = delete;

  /// Whether the value of `voice` stays the same over a block of `count` samples. [audio thread]
  virtual bool IsConstantForBlock(MVoiceInfo const& voice, void* state, int count) const noexcept = 0;
  /// Whether a stream already produced for the voice in this block must be produced again for this request.
  /// [audio thread]
  virtual bool NeedsRegeneration(MVoiceInfo const& voice, MParameter* target, int source, int count) const noexcept
  {
    (void)voice, (void)target, (void)source, (void)count;
    return false;
  }
  /// The value (0..1) of `voice` over a block of `count` samples. [audio thread]
  virtual double GetValueForBlock(MVoiceInfo const& voice, void* state, MParameter* target, int count,
                                  bool flag) const noexcept = 0;
  /// Writes the `count` per-sample values (0..1) of `voice`. [audio thread]
  virtual void GenerateStream(MVoiceInfo const& voice, void* state, MParameter* target, float* out,
                              int count) const noexcept = 0;

  /// Switched off while this parameter's processing ratio is below 0.5 (a switch); null: always on.
  MParameter* OnOff = nullptr;
  /// The name items that use the source are stored with.
  MStringT<60> Name;
  /// Constant and others.
  unsigned char SourceFlags = 0;

  /// Whether the on/off parameter switches the source off. [any thread]
  bool IsSwitchedOff() const noexcept;
};

/// A voice's per-sample values of one source.
struct MModulationStream
{
  std::unique_ptr<float[]> Samples;
  std::int32_t Capacity = 0;
  std::int32_t Size = 0;
  /// The block length the samples were last produced for; 0 = not produced (cleared by the voice's owner before
  /// each block, MModulationManagerVoice::BeginBlock).
  std::uint16_t Filled = 0;
  /// The source's per-voice state handed to it (owned by whoever made the voice), or null.
  void* State = nullptr;

  /// Room for `count` samples: a capacity of `count` below 3, else the next power of two; never shrinks.
  /// [allocates when the capacity grows]
  void MakeRoom(int count);
};

/// One analog drift curve: four points of a Catmull-Rom curve and the position between the middle two.
struct MAnalogDriftState
{
  float P0 = 0.0f, P1 = 0.0f, P2 = 0.0f, P3 = 0.0f;
  double Phase = 0.0;
};

/// What a voice keeps of the modulation sources.
class MModulationManagerVoice
{
public:
  /// Drift states held inside the object; more move to a heap block.
  static constexpr int InlineDriftStates = 16;

  /// Records for `sources` sources, none active. [main thread; allocates]
  explicit MModulationManagerVoice(int sources = 0);
  MModulationManagerVoice(MModulationManagerVoice const&) = delete;
  MModulationManagerVoice& operator=(MModulationManagerVoice const&) = delete;

  /// Makes sure `states` drift states and streams of `samples` samples for every source need no allocation.
  /// [set-up; allocates]
  void Reserve(int states, int samples);
  /// Before each block: every stream counts as not produced and the drift states are handed out from the first.
  /// [audio thread]
  void BeginBlock() noexcept;

  /// Switches source `source` on or off for this voice (indices outside the records are ignored). [voice thread]
  void SetActive(int source, bool active) noexcept;
  /// Whether source `source` is active for this voice; false outside the records. [voice thread]
  bool IsActive(int source) const noexcept;
  /// Number of stream records.
  int GetRecordCount() const noexcept { return int(m_records.size()); }
  /// The stream record of `source`, or null outside the records. [voice thread]
  MModulationStream* GetRecord(int source) noexcept;

  /// The voice's next drift state: the existing ones in order, then new ones drawn from the voice's generator
  /// (four draws give the points, phase 0). [audio thread; allocates only beyond the reserved count]
  MAnalogDriftState* GetNextAnalogDriftState(MVoiceInfo const& voice);
  /// Number of drift states made, and the capacity of their storage (16 inline, then powers of two).
  int GetDriftStateCount() const noexcept { return m_driftCount; }
  int GetDriftStateCapacity() const noexcept { return m_driftCapacity; }
  /// Index of the state the next request gets.
  int NextDriftState = 0;

private:
  MAnalogDriftState* DriftState(int index) noexcept;
  void GrowDriftStates(int capacity);

  std::vector<MModulationStream> m_records;
  std::vector<unsigned char> m_active;
  MAnalogDriftState m_inline[InlineDriftStates];
  std::unique_ptr<MAnalogDriftState[]> m_heap;
  int m_driftCount = 0;
  int m_driftCapacity = InlineDriftStates;
};

/// The plug-in's modulation sources.
class MModulationManager
{
public:
  MModulationManager() = default;
  MModulationManager(MModulationManager const&) = delete;
  MModulationManager& operator=(MModulationManager const&) = delete;

  /// Appends a source (not owned) under its name; returns its index. [main thread; allocates]
  int AddSource(MModulationSource& source);
  /// Number of sources.
  int GetSourceCount() const noexcept { return int(m_sources.size()); }
  /// Source `index`, or null outside the list. [any thread]
  MModulationSource* GetSource(int index) const noexcept;

  /// The index of the source named `name` (exactly); else, for a name of at least 6 characters beginning with
  /// "Note " (letter case and accents aside), the source named by the rest with its first letter a-z made upper
  /// case; else −1. [main thread]
  int GetSourceByName(MStringT<60> const& name) const;

  /// The voice's `count` values of source `source` for this block: produced once per block (again when the source
  /// asks for regeneration); zeros for a source not active for the voice. Null when the voice has no record of the
  /// source (no voice record list, or an index outside it). [audio thread; allocates only beyond what the voice
  /// reserved]
  float* GetStream(MVoiceInfo const& voice, MParameter* target, int source, int count) const;

  /// The analog drift settings the processors read (the plug-in's switch, its global amount, the speed 0..1
  /// giving 1 to 16 new drift points per second) and the sample rate of the per-sample drift.
  bool AnalogDrift = false;
  double AnalogDriftAmount = 0.5;
  double AnalogDriftSpeed = 0.0;
  double SampleRate = 44100.0;
  /// Set while the plug-in's voices are processed without its locks: analog drift is then left out.
  bool ProcessingContext = false;

private:
  std::vector<MModulationSource*> m_sources;
};
