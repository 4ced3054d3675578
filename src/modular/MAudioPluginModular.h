#pragma once

// The modular host: a plug-in whose signal path is a grid of lineCount lines by 16 slots. Each cell is empty or
// holds a module slot (MModularSubPlugin), which owns the module's plug-in. MAudioPluginModularBase holds the module
// kinds (descriptors and aliases); MAudioPluginModular the grid, placing modules (PutPlugin), finding them, the
// load report and the routing rebuild after a change.
//
// Ownership: the slots belong to subPlugins (MAudioPluginWithFX); the grid only points at them. Every non-empty cell
// points at a slot of subPlugins and every slot sits in exactly one cell.
//
// Threads: placing and clearing run on the main thread or a state-loading thread under the topmost plug-in's own,
// busy and processing locks (in that order, exclusive), so the audio thread, which only tries the busy lock, passes
// dry meanwhile and never sees a half-placed module. Look-ups take no lock: their callers hold the locks or run
// during construction.

#include "audio/delays/MDelay.h"
#include "audio/midi/MMIDI.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/containers/MVector2D.h"
#include "kernel/strings/MStringList.h"
#include "modular/MAudioPluginWithFX.h"
#include "modular/MPluginDescriptor.h"
#include "parameters/MParameterInt.h"
#include "parameters/MParameterModulation.h"
#include "plugin/MInstrumentSettings.h"
#include "plugin/modulation/MModulationManager.h"
#include "values/MValueIntKinds.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MXmlItem;

/// Old names to the names that replace them (keys ignore ASCII case): a table the host adds to itself, in front of a
/// shared one that outlives every host (the registry's).
class MModuleAliases
{
public:
  /// The replacement of `key`: the host's own, else the shared table's; null for neither. No allocation. [any
  /// thread, while nobody adds]
  MStringT<60> const* Get(MStringT<60> const& key) const noexcept
  {
    if (MStringT<60> const* own = m_own.Get(key))
      return own;
    return m_shared ? m_shared->Get(key) : nullptr;
  }
  /// Adds an alias of the host's own. [main thread; allocates]
  void Add(MStringT<60> const& key, MStringT<60> const& value) { m_own.Add(key, value); }
  /// Puts `shared` behind the own aliases; it is never changed or freed while the host lives.
  void Share(MHashMapStringToString const& shared) noexcept { m_shared = &shared; }
  /// The aliases held: the own and the shared ones (a key in both counted twice).
  int GetCount() const noexcept { return m_own.GetCount() + (m_shared ? m_shared->GetCount() : 0); }

private:
  MHashMapStringToString m_own;
  MHashMapStringToString const* m_shared = nullptr;
};

class MAudioPluginModularBase : public MAudioPluginWithFX
{
public:
  explicit MAudioPluginModularBase(MPluginCreateParams const& params) : MAudioPluginWithFX(params) {}
  ~MAudioPluginModularBase() override;

  /// The kind with ID, name or full-name base `id` (case and diacritics ignored; IDs first), else the kind an
  /// alias chain from `id` reaches, at most one step per kind; null when none (a cycle included). Never throws.
  /// [any thread while the registry is unchanged]
  MPluginDescriptor* GetPluginDescriptorByID(MStringT<60> const& id) const noexcept;
  /// As above without aliases.
  MPluginDescriptor* GetPluginDescriptorByID_(MStringT<60> const& id) const noexcept;

  /// Raised once by every routing compile; voices built for an older program are stale.
  std::atomic<std::int32_t> gridVersion{0};

  /// Compiled processors and the slot of processor i; voices per module. The routing compiler fills them.
  virtual int GetProcessorCount() { return 0; }
  virtual MSubPlugin* GetProcessor(int) { return nullptr; }

  // ---- Voices ----------------------------------------------------------------------------------------------------
  // A modular voice is one block: the header (a MModularVoiceBase-derived record), the offset table (one int32 per
  // sub-voice) and the sub-voices, one per compiled processor, each built by its module (or a plain MVoiceData for
  // a module without voice data). Every part starts at a multiple of alignof(std::max_align_t) from the block's
  // start, which must itself be aligned so (as malloc aligns). A voice belongs to the program it was built for:
  // after a recompile every operation on it does nothing and processing ends it.
  //
  // Threads: the voice operations run where the core's voice handling runs them: on the audio thread inside the
  // host's processing, or while no compile runs. They read gridVersion and the compiled program, lock modules one at
  // a time (busy lock tried, processing lock shared) and never take the host's own locks. No allocation.

  static constexpr int VoiceAlignment = int(alignof(std::max_align_t));
  static constexpr int AlignVoiceSize(int size) noexcept
  {
    return (size + VoiceAlignment - 1) / VoiceAlignment * VoiceAlignment;
  }

  class MModularVoiceBase : public MVoiceData
  {
  public:
    /// Ends every sub-voice in table order.
    ~MModularVoiceBase() override;
    /// Release of every sub-voice in table order.
    void Release() override;
    /// Sub-voice i (0..count − 1), or null.
    MVoiceData* GetSubVoice(int i) const noexcept;

    /// Sub-voices built (the processor count at allocation, fewer when allocation stopped).
    std::int32_t count = 0;
    /// Per sub-voice its byte offset from the start of the table.
    std::int32_t* offsets = nullptr;
  };

  /// Builds a voice of header type `Voice` for the current program in `memory`, or only answers the size for null.
  /// A module whose busy lock is taken stops the build and marks the voice invalid (grid version − 1); so does a
  /// program that needs more than the size last answered (a recompile between the size query and the build).
  template<class Voice>
  int ModularAllocateVoice(MVoiceData* memory);
  /// Whether module `processor` plays the note: channel, note range, the host's sustain pedal, velocity range and
  /// bypass of its slot.
  virtual bool IsVoiceEnabledForModule(int processor, MVoiceInfo const& info, MVoiceData* voice);

  /// Creates the voice on every module in processor order; false at the first that fails, and for a stale voice.
  bool CreateVoice(MVoiceInfo const& info, MVoiceData* voice) override;
  void ReleaseVoice(MVoiceInfo const& info, MVoiceData* voice) override;
  void StopVoice(MVoiceInfo const& info, MVoiceData* voice) override;
  void RestartVoice(MVoiceInfo const& info, MVoiceData* voice) override;
  void KillVoice(MVoiceInfo const& info, MVoiceData* voice) override;
  /// The change request, the block preparation, then every processor's module. Once per block before the voices.
  void ProcessVoicesBefore(int samples) override;

  /// One module's step: false when its busy lock is taken (the module is skipped), else true.
  bool CreateVoice_(MVoiceInfo const& info, MVoiceData* voice, int i);
  bool ReleaseVoice_(MVoiceInfo const& info, MVoiceData* voice, int i);
  bool StopVoice_(MVoiceInfo const& info, MVoiceData* voice, int i);
  bool RestartVoice_(MVoiceInfo const& info, MVoiceData* voice, int i);
  bool KillVoice_(MVoiceInfo const& info, MVoiceData* voice, int i);

protected:
  /// The voice as a modular voice of the current program, or null (none, or stale).
  MModularVoiceBase* CurrentVoice(MVoiceData* voice) const noexcept;
  /// The size last answered to a size query; a build for a larger program is refused.
  std::atomic<std::int32_t> m_answeredVoiceSize{0};

public:

  /// Every module kind that can be placed, in registry order: the registry's shared kinds, and any the host adds
  /// (owned).
  MPluginDescriptorList descriptors;
  /// Older module IDs to the IDs that replace them.
  MModuleAliases aliases;
  /// Module names found in stored graphs to the names that replace them.
  MModuleAliases graphAliases;
};

class MAudioPluginModular : public MAudioPluginModularBase
{
public:
  /// The grid's cells per line.
  static constexpr int SlotsPerLine = 16;
  /// The widest grid the 64-bit bus masks can route.
  static constexpr int MaxLineCount = 64;
  /// Modular hosts a stored graph may nest (this one counted); a deeper one loads empty with a load error. Stored
  /// graphs are outside input, and each nested host's load recurses on the stack.
  static constexpr int MaxNestedHosts = 8;

  class MModularSubPlugin;

  /// Adds line `line`'s current signal, held in buffer `bufferSelect` of line `bufferLine`'s pairs, into output bus
  /// (line mod the output bus count).
  struct LineMix
  {
    std::int32_t bufferLine;
    std::int32_t bufferSelect;
    std::int32_t line;
  };

  /// The line buffer pool: per line and channel a pair of buffers (pair index line × stride + channel), of which
  /// the column's writers and readers alternate. Sized at set-up, never during processing.
  class MTempBuffers
  {
  public:
    struct Pair
    {
      MStaticList<float, 0> buffer[2];
    };
    /// lines × max(channels, stride) pairs; the first `channels` of every line get both buffers at least `length`
    /// samples (content kept, new samples zero), the rest are freed. [set-up; allocates]
    /// True when any buffer moved or the pair count changed (compiled pointers are then stale).
    bool Allocate(int lines, int channels, int stride, int length);
    float* Get(int pair, int select) noexcept { return pairs[std::size_t(pair)].buffer[select & 1].GetData(); }
    int GetPairCount() const noexcept { return int(pairs.size()); }
    /// Samples every used buffer holds (the length Allocate was given).
    int GetLength() const noexcept { return length; }

    std::vector<Pair> pairs;
    int length = 0;
  };

  /// What one block hands to every processor.
  struct ProcessingParams
  {
    MAudioPluginModular* host;
    float** inputs;
    float** outputs;
    std::int32_t sampleCount;
    std::int32_t channelCount;
    std::int32_t channelStride;
    /// Null in the block path (the compiled pointers are used).
    MTempBuffers* buffers;
    /// Read once per block in the block path: the root's analyzer feed and whether the slots' meters run.
    MPluginFeedbackState* feed = nullptr;
    bool meters = false;
  };

  /// Delays the lines of one column by the difference between the column's largest latency and their writer's.
  class LatencyCompensation
  {
  public:
    /// Delays each used line with a positive delay in place, after copying the input bus of a line still carrying
    /// the plug-in input into its buffer. [audio thread; no allocation]
    void Process(ProcessingParams& params) noexcept;
    /// Per line: samples of delay (0 = untouched).
    MStaticList<int, 6> delaySamples;
    /// Per line and channel (line × channels + channel): the delay line and the buffer delayed in place. Made
    /// silent when the grid is compiled, so a changed delay starts from zeros.
    std::vector<MDelay<float>> delays;
    std::vector<float*> linePointers;
    /// Per line: the input bus copied into the line first, −1 for none.
    MStaticList<int, 6> inputBus;
    int channels = 0;
    /// Lines (bit l) whose delayed buffer something in the program reads or writes: a processor's pointers or a
    /// line mix. The compiler clears the others, whose delay no one could hear; all set until it has looked.
    std::uint64_t usedLines = ~std::uint64_t(0);
  };

  /// One compiled module with its resolved channel pointers.
  class Processor
  {
  public:
    Processor(MAudioPluginModular& owner, MModularSubPlugin& slot) : host(&owner), module(&slot) {}
    /// Runs the module on its lines (bypass with "DWB", meters, "Mute", the analyzer feed), then the column's
    /// compensation. A module's exception stays here. [audio thread; no allocation]
    void Process(ProcessingParams& params) noexcept;
    /// Runs the module for one voice on local copies of the pointers (the voice's pool with `ownBuffers`); a module
    /// that does not play the voice passes its inputs through. 1 when "DWB" skips the bypassed module, 3 when the
    /// module ends the voice or throws. [audio or worker thread; no allocation]
    int ProcessVoice(MVoiceInfo const& info, MVoiceData* subVoice, ProcessingParams& params, char ownBuffers) noexcept;
    /// Holds (true) or gives back (false) the module's locks for the pieces of a block, and its nested grid's.
    /// [audio thread]
    void HoldForPieces(bool hold) noexcept;
    /// The module's plug-in when it is a grid itself, else null: looked up again only when the slot's plug-in
    /// changed, so the blocks cast nothing. [audio thread]
    MAudioPluginModular* NestedGrid() noexcept;

    MAudioPluginModular* host;
    MModularSubPlugin* module;
    /// input × stride + channel.
    MStaticList<float*, 12> inputPointers;
    MStaticList<float*, 12> outputPointers;
    /// Per input or output: pair index of channel 0 (line × stride) and the buffer of the pair.
    MStaticList<int, 6> inputBufferBase;
    MStaticList<int, 6> inputBufferSelect;
    MStaticList<int, 6> outputBufferBase;
    MStaticList<int, 6> outputBufferSelect;
    /// Per (input, channel): the host channel read directly, −1 for a line buffer; the same for outputs.
    MStaticList<int, 12> inputHostIndex;
    MStaticList<int, 12> outputHostIndex;
    std::unique_ptr<LatencyCompensation> compensation;
    /// A pointer each block writes before the module runs, in this order: slot `pointer` of the input or output list
    /// takes host channel `channel` (a missing input reads silence), or, in a mono layout, the slot before it (a
    /// stereo-only module's second host output takes the scratch instead).
    struct BlockLink
    {
      enum Kind : std::uint8_t
      {
        HostInput,
        HostOutput,
        MirrorInput,
        MirrorOutput,
        MonoHostOutput
      };
      std::int16_t pointer;
      std::int16_t channel;
      Kind kind;
    };
    /// Filled by the compiler; empty for the usual processor, which touches line buffers only.
    MStaticList<BlockLink, 12> blockLinks;
    /// A line-buffer slot a voice with its own pool points at that pool's buffer instead: pair `pair`, buffer
    /// `select`, of the input (`output` 0) or output list. Written before the block links, whose mirrors copy them.
    struct PoolLink
    {
      std::int16_t pointer;
      std::int16_t pair;
      std::uint8_t select;
      std::uint8_t output;
    };
    MStaticList<PoolLink, 12> poolLinks;
    /// Set by the compiler: the earlier processor whose metered outputs are exactly this one's metered inputs, with
    /// nothing touching those buffers in between. Its output peak of the block then feeds this input meter without
    /// a second scan. Null: the inputs are scanned.
    Processor const* inputPeakSource = nullptr;
    /// The output meter's peak of this block, valid while `outputPeakShown` (cleared as each block starts).
    float outputPeak = 0.0f;
    bool outputPeakShown = false;
    /// Whether anything reads the slot's meters (MSubPlugin::MetersRead): found by the compiler and looked at
    /// again by the blocks in turn, a few processors per block. [audio thread after the compile]
    bool metersRead = true;
    /// How many cut blocks (a host's and, inside it, a nested grid's own) hold the module's two locks now; the
    /// locks were entered once, by the outermost.
    std::uint8_t locksHeld = 0;
    MAudioPlugin* nestedFor = nullptr;
    MAudioPluginModular* nestedGrid = nullptr;

  private:
    /// Writes the block links into the compiled pointer lists.
    void ResolveBlockPointers(ProcessingParams const& params) noexcept;
    /// The same into a voice's local copies, from the voice's pool when it has one; a mono host output mirrors
    /// (parallel voices cannot share the scratch).
    void ResolveVoicePointers(ProcessingParams const& params, MTempBuffers* pool, float** in,
                              float** out) const noexcept;
    /// Both: the block links into `in` and `out`; a mono host output takes `monoHostScratch` when not null, else
    /// mirrors channel 0.
    void WriteBlockLinks(ProcessingParams const& params, float** in, float** out,
                         float* monoHostScratch) const noexcept;
  };

  /// The modular voice: the base's header and the line buffer pool it took from the host for parallel processing
  /// (null when none was free: the voice is then invalid).
  class MModularVoice : public MModularVoiceBase
  {
  public:
    /// Gives the pool back to the host, then ends the sub-voices.
    ~MModularVoice() override;
    MTempBuffers* pool = nullptr;
    MAudioPluginModular* poolOwner = nullptr;
    std::int32_t poolIndex = -1;
  };
  /// Most voice pools a host keeps (the core's voice count is brought into 1..this).
  static constexpr int MaxVoicePools = 256;

  /// The core, then an empty grid of 6 lines, the note tables cleared, only fxHideChildParameters, and the flags of
  /// a modular host: MIDI input, 0x80000 and HostsSubPlugins set, 0x1000000 cleared, UsesTopmostLocks.
  /// [main thread]
  explicit MAudioPluginModular(MPluginCreateParams const& params);
  ~MAudioPluginModular() override;

  /// The core's, then the grid and the output settings sized to the core's LineCount (brought into
  /// 1..MaxLineCount). A topmost host still on the library's instrument settings takes a record of its own holding
  /// its modulation manager, which the modules it places then share.
  void InitializePluginFeatures() override;

  /// The host's modulation sources (none defined yet), bound to the modulatable parameters of modules placed under a
  /// topmost host.
  MModulationManager& GetModulationManager() noexcept { return m_modulationManager; }

  /// Places a new slot of `descriptor` at `position` (x the line, y the slot), replacing the cell's slot, which is
  /// destroyed first. With `update` false only the slot is exchanged (loading); with true an undo step is recorded
  /// on the topmost plug-in, the parameter-set events fire and the routing is rebuilt. A position outside the grid
  /// throws MException "Module position {0},{1} is outside the grid." before anything changes. Without `update` the
  /// parameter list may still name the replaced module: the caller (a load) rebuilds it afterwards. Returns the new
  /// slot. [main or loading thread; takes the topmost plug-in's own, busy and processing locks]
  MModularSubPlugin* PutPlugin(MVector2DT<int> const& position, MPluginDescriptor& descriptor, char update);
  /// Rebuilds the routing under the topmost plug-in's busy and processing locks and reports a latency change.
  /// [main thread]
  void ProcessGridAndUpdate();
  /// Compiles the grid into the processor list, the line mixes and the latency compensation; with `setupModules`
  /// every compiled module is set up again and the host's set-up follows. Nothing before the first set-up; a
  /// compile started while one runs is dropped. [main thread; takes the busy and processing locks]
  virtual void ProcessGrid(bool setupModules);
  /// Set-up of the core and the modules, the feed channels, the line buffer pool and the block scratch, then the
  /// compile. [set-up locks]
  void Setup_Locked() override;
  /// Recompiles under the topmost plug-in's busy and processing locks and its own, when both busy locks are free
  /// at once; false when either is taken (the core asks again later). [main thread]
  bool UpdateLatencyCompensation() override;
  /// Runs the compiled program on one block. [audio thread; no allocation]
  void ProcessBasicPlugin(float** inputs, float** outputs, int samples) override;
  /// A block cut into pieces: each compiled module's busy and processing locks are tried once and, when both are
  /// free, held until the last piece, so a module's pieces enter them again without a locked instruction; nested
  /// grids do the same for their modules. A module whose lock another thread holds is left to its pieces, which
  /// try it as before. [audio thread, inside the block's locks]
  void HoldForPieces(bool hold) noexcept override;
  /// The modular voice's size for null; otherwise builds it in `memory` and takes a free line buffer pool for it
  /// (none free: the voice is invalid). [audio thread; no allocation]
  int AllocateVoice(MVoiceData* memory) override;
  /// Runs the program for one voice: 3 for a stale or invalid voice or when a module ends it, else 0. With
  /// `ownBuffers` (parallel voices) the lines use the voice's own pool, else the host's. The column latency
  /// compensations do not run per voice. [audio or worker thread; no allocation]
  int ProcessVoice(MVoiceInfo const& info, MVoiceData* voice, float** inputs, float** outputs, int samples,
                   char ownBuffers) override;
  /// Free voice pools. [any thread]
  int GetFreeVoicePoolCount() const noexcept;
  /// The slot's MIDI channel and note range, the host's sustain pedal against "TSustainOn"/"TSustainOff" of voices,
  /// the velocity (rint of velocity × 127) within "TVelocityOn".."TVelocityMax", and the module not bypassed.
  bool IsVoiceEnabledForModule(int processor, MVoiceInfo const& info, MVoiceData* voice) override;
  int GetProcessorCount() override { return processors.GetCount(); }
  /// Samples in which the blocks look again at whether each slot's meters are read.
  static constexpr int MeterReadRound = 2048;
  MSubPlugin* GetProcessor(int i) override;
  /// The compiled program as JSON: processors in order (line, slot, pointers as line/buffer or host channel,
  /// compensation), line mixes, passInput and the latency; for tests and tools. [main thread; allocates]
  std::string DumpProgram() const;
  void OnProcessGridAndUpdate(MOnNotifyParams&) { ProcessGridAndUpdate(); }

  /// The oldest slot whose full name is `id` (case and diacritics ignored); throws MException "Module with id {0}
  /// has not been found." otherwise. [main thread]
  MModularSubPlugin& GetPluginByID(MStringT<60> const& id) const;
  /// Deletes every slot and empties every cell, taking no lock: the caller holds the locks. [main thread]
  void ClearPluginsUnsafe();
  /// Saves or loads the module graph: the disabled line outputs ("Output" n), "Plugins" with one "Plugin" per
  /// module (sorted by slot, then line), then the core's settings. A load replaces the whole grid, imports a single
  /// module's settings tree at line 0, slot 1, and reports its failures (message box, empty grid, load error)
  /// instead of raising them; the routing is rebuilt once at its end. [main thread, under the store locks]
  void Store(MXmlStore& store) override;
  /// The core's, then every slot, then the grid emptied.
  void DestroyPlugin() override;
  /// Every slot's module, then the core's.
  void LoadUpdateGUI() override;
  /// The modules the routing compiler kept; none until it runs.
  void GetRequiredFileList(MStringList& list) override;
  int GetLatency() override { return gridLatency; }
  int GetTailSamples() override { return -1; }

  /// The slot at (line, slot), or null; null outside the grid. [any thread under the host's locks]
  MModularSubPlugin* GetCell(int line, int slot) const noexcept;
  /// Lines of the grid (the core's LineCount as the grid was last sized).
  int GetGridLineCount() const noexcept { return m_gridLines; }
  /// Whether line x, slot y lies inside the grid.
  bool IsInsideGrid(MVector2DT<int> const& position) const noexcept
  {
    return position.x >= 0 && position.x < m_gridLines && position.y >= 0 && position.y < SlotsPerLine;
  }

  /// The compiled program, in execution order; owned.
  MList<Processor, 0> processors;
  MStaticList<LineMix, 6> lineMixes;
  /// Input bus 0 is copied to output bus 0 before the processors run.
  bool passInput = false;
  /// Latency of the whole grid in samples (the routing compiler's).
  std::int32_t gridLatency = 0;
  bool latencyActive = false;
  /// Whether the slots' meters take peaks already found (the output guard's, an earlier writer's) instead of
  /// scanning the samples again; the values are the same either way. Off only to compare the two. [set-up]
  bool reuseMeterPeaks = true;
  /// Whether this grid's caller may run voices on it directly when it has no host above (a voice host, a test);
  /// off, only the instrument flag makes it prepare voice pools. [before set-up]
  bool voicesFromCaller = true;
  /// The next processor whose metersRead a block looks at again, and the samples × processors not yet spent on
  /// looks (one look per MeterReadRound), so pieces of a cut block look no more often than whole blocks.
  int meterReadCursor = 0;
  std::int64_t meterReadBudget = 0;
  MTempBuffers tempBuffers;
  /// 1 while a compile runs.
  std::atomic<std::int32_t> compileGuard{0};
  std::int32_t slotsPerLine = SlotsPerLine;
  /// Per line: 1 = summed into the host's outputs.
  MStaticList<char, 6> outputSettings;
  /// The names of the host's input buses as the routing shows them, one per input bus.
  MStringList gridInputNames;
  /// Last note-on velocity and time (milliseconds) per note, shared by the slots' MIDI filters.
  float noteOnVelocities[128] = {};
  std::int64_t noteOnTimes[128] = {};

  /// Bit of the structure word the modular host clears, and one it sets.
  static constexpr std::uint32_t ModularClearedBit = 0x1000000u;
  static constexpr std::uint32_t ModularSetBit = 0x80000u;

private:
  /// The modulation manager and the instrument settings record that points to it (the library's defaults
  /// otherwise). Both outlive the slots: the destructor empties the slot list first.
  MModulationManager m_modulationManager;
  MInstrumentSettings m_instrumentSettings;

  /// lineCount × SlotsPerLine cells, row by row; not owning.
  MStaticList<MModularSubPlugin*, 6 * SlotsPerLine> m_grid;
  int m_gridLines = 0;
  /// The channel layout the program was compiled for, and the largest block the scratch holds.
  int m_channelCount = 0;
  int m_channelStride = 2;
  int m_blockCapacity = 0;
  /// Second channel of a mono block's direct output into a stereo-only module; contents discarded.
  MStaticList<float, 0> m_scratch;
  /// Read in place of a missing plug-in input; always zero.
  MStaticList<float, 0> m_silence;
  /// Output buses (bit b) a processor or the passed input writes whole; the others are cleared before the mixes.
  std::uint64_t m_directBuses = 0;
  /// Raised by a set-up that moved the line buffers or changed the channel layout.
  int m_layoutRevision = 0;

  /// The voice pools: one per voice the core can play, sized as the line buffers at every set-up; a slot below
  /// m_voicePoolCount is published (release) before the count rises and never removed while the host lives.
  struct VoicePool
  {
    MTempBuffers buffers;
    std::atomic<bool> taken{false};
  };
  std::array<std::unique_ptr<VoicePool>, MaxVoicePools> m_voicePools;
  std::atomic<int> m_voicePoolCount{0};
  /// Makes and sizes the voice pools. [set-up; allocates]
  void PrepareVoicePools(int lines, int channels, int stride, int length);
  /// A free pool taken, or null. [any thread; lock-free]
  MTempBuffers* TakeVoicePool(std::int32_t& index) noexcept;
  void ReturnVoicePool(std::int32_t index) noexcept;
  /// The program for one voice on `samples` samples at most the set-up's maximum.
  int ProcessVoiceChunk(MVoiceInfo const& info, MModularVoice& voice, float** inputs, float** outputs, int samples,
                        char ownBuffers) noexcept;

  /// False when no slot is active (the input passes).
  bool CompileLocked(bool setupModules);
  /// A foreign settings tree's one module, when its root names a known kind, placed at line 0, slot 1.
  void ImportForeignTree(MXmlStore& store, MXmlItem& load);
  /// PutPlugin with the slot's full name given (a load that reads the stored one), or made unique when null.
  MModularSubPlugin* PlaceSlot(MVector2DT<int> const& position, MPluginDescriptor& descriptor, char update,
                               MStringT<60> const* fullName);
  /// Renames every later slot whose full name equals an earlier one's (case and diacritics ignored), in slot list
  /// order. [main thread, under the store locks]
  void RenameLaterDuplicates();
  void DeleteProgram() noexcept;
  void ProcessChunk(float** inputs, float** outputs, int samples) noexcept;
  /// Looks again at the metersRead of the processors due after a block of `samples`. [audio thread]
  void RefreshMetersRead(int samples) noexcept;
  /// Finds each processor's inputPeakSource once the program and its compensations stand. [compile]
  void LinkMeterPeaks(int channels, int stride);
};

/// One module slot of the grid: the module plug-in with its "Enabled" switch and meters, the lines it reads and
/// writes (indexes and 64-bit masks), the analyzer feed, mute, MIDI input settings and triggers, and banks of stored
/// module settings that the automatable "Bank" switches between. Its MMIDIFilter part screens the MIDI the host
/// forwards to the module.
class MAudioPluginModular::MModularSubPlugin : public MAudioPluginWithFX::MSubPlugin, public MMIDIFilter
{
public:
  /// The module of `descriptor` made and appended to the host's holders, the settings at their starting values,
  /// "Enabled" and "Bank" defined and bound, the module's latency change and MIDI filter hooked to the host.
  /// [main thread, under PutPlugin's locks; allocates]
  MModularSubPlugin(MAudioPluginModular& host, MPluginDescriptor const& descriptor, MStringT<60> const& fullName);
  ~MModularSubPlugin() override;

  /// Derives the line lists and masks from the slot's line `line`. [routing compiler, under the set-up locks]
  void Initialize(int line);
  /// The meters, then "Enabled" and "Bank", under `prefix`.
  void AddParameters(MAudioPluginWithFX& host, MStringT<60> const& prefix) override;
  /// An enabled slot's module is set up as the holder's is. A disabled one only takes the host's rate, channels and
  /// block size: its set-up (and the buffers it makes) waits for the compile that routes it again (SetupIfPending),
  /// so the modes nobody selects hold no set-up memory. Enabling takes effect only at that compile, on the main
  /// thread, so the module has processed nothing before. [main thread, under the set-up locks]
  void Setup() override;
  /// The set-up Setup left out, when it did. [routing compiler, main thread, under the set-up locks; allocates]
  void SetupIfPending();
  /// Enabled and no instrument.
  bool IsRelevantForSleepOnSilence() override;
  /// As the holder's, then the host's GUI set-up so the new name shows.
  void OnRename() override;

  /// Bank range 0..max(BankCount − 1, 1), CurrentBank clamped, empty "Bank" items appended up to BankCount and,
  /// with `trim`, the surplus deleted. [main thread]
  void UpdateBanks(char trim);
  /// Loads the module from bank CurrentBank, then processes the BankUpdateMP multi-parameters of the
  /// BankUpdateLevel plug-in (numbers outside its list, and those with ControlsMPs, skipped). [main thread]
  void LoadBank();
  /// "Bank" changed: loads the chosen bank when there are two or more.
  void OnChangeBankAndLoad(MOnNotifyParams&);
  /// The multi-parameter numbers of BankUpdateMP (1-based, in list order). [main thread; allocates]
  MStaticList<int, 8> GetBankUpdateNumbers() const;
  /// The plug-in BankUpdateLevel parent links above the host (stopping at the topmost).
  MAudioPlugin& GetBankUpdateTarget() const noexcept;
  /// Saves (defaults omitted) or loads the slot's settings on a "Plugin" item, then the holder's part. Stored
  /// values are brought into the ranges the routing and MIDI screen rely on. [main thread, under the store locks]
  void Store(MXmlStore& store);

  /// InputCount and OutputCount brought into 0..the host's line count (stored values are outside input).
  void ClampCounts() noexcept;

  // ---- MIDI screen and triggers ---------------------------------------------------------------------------------
  // The host forwards its MIDI to the module only through these handlers, after the screen the compiler copied into
  // the module (ApplyMIDIScreen). They run on the audio thread inside the host's MIDI forwarding; the note tables of
  // the host and the last pedal and controller states are written only there. No allocation, no waiting lock but the
  // module's own MIDI processor lock while a trigger note plays.

  /// Copies the compiled MIDI screen into the module plug-in: channel mask, note range, and whether MIDI enters.
  /// [routing compiler, under the busy and processing locks]
  void ApplyMIDIScreen() noexcept;
  /// "TProbability" may drop the event; a note-on records its velocity and time and passes with "TNoteOn"; a note-off
  /// with "TNoteOff" plays a note-on on the module, schedules its note-off a second later and is itself dropped.
  /// Notes outside 0..127 are dropped. [audio thread]
  bool ProcessNote(MMIDINoteParams& params) override;
  /// Controller "TCC" crossing 0.5 plays the "TCCOn" and "TCCOff" trigger notes; every controller passes.
  bool ProcessMIDIController(int offset, double time, char channel, char controller, double value) override;
  /// A changed sustain state plays the "TSustainOn" and "TSustainOff" trigger notes; the pedal passes.
  bool ProcessSustain(int offset, double time, char channel, bool down, double value) override;
  /// The velocity a note-off retriggers with, at `nowMilliseconds`. [audio thread]
  double RetriggerVelocity(MMIDINoteParams const& noteOff, std::int64_t nowMilliseconds) const noexcept;

  MAudioPluginModular* host;
  std::int32_t moduleLatency = 0;
  /// The MIDI screen the compiler derives: channels (bit n = channel n + 1), note range, and whether MIDI enters.
  std::uint16_t midiChannelMask = 0xffff;
  std::uint8_t midiNoteLow = 0;
  std::uint8_t midiNoteHigh = 127;
  std::uint8_t midiInputEnabled = 0;
  std::uint8_t lastSustainState = 0;
  std::uint8_t lastTriggerCCState = 0;
  MPluginDescriptor const* descriptor;
  std::int32_t InputCount;
  std::int32_t activeInputCount;
  MStaticList<int, 6> InputIndex;
  MStaticList<char, 6> InputSteal;
  std::uint64_t MaskIn = 0;
  std::int32_t OutputCount;
  std::int32_t activeOutputCount;
  MStaticList<int, 6> OutputIndex;
  std::int32_t FeedbackChannel = -1;
  double FeedbackGain = 1.0;
  std::uint64_t MaskInSteal = 0;
  std::uint64_t MaskOut = 0;
  std::uint8_t routingActive = 0;
  std::uint8_t Mute = 0;
  std::uint8_t DWB = 0;
  std::uint8_t EnableMIDIInput;
  std::int32_t MIDIChannel = 0;
  std::int32_t NoteMin = 0;
  std::int32_t NoteMax = 127;
  std::uint8_t TNoteOn = 1;
  std::uint8_t TNoteOff = 0;
  std::uint8_t TSustainOn = 0;
  std::uint8_t TSustainOff = 0;
  std::uint8_t TCCOn = 0;
  std::uint8_t TCCOff = 0;
  std::uint8_t TVOOverride = 0;
  std::int32_t TVOBy = 0;
  std::int32_t TCC = 66;
  double TProbability = 1.0;
  double TVOIncPerSec = -0.1;
  std::uint8_t voiceSustainDown = 1;
  std::uint8_t voiceSustainUp = 1;
  std::int32_t TVelocityOn = 0;
  std::int32_t TVelocityMax = 127;
  MStringT<60> Notes;
  std::int32_t BankCount = 1;
  std::int32_t CurrentBank = 1;
  MParameterIntT<MValueIntPlus1> Bank;
  /// One stored module state per bank, each item named "Bank"; owned.
  MList<MXmlItem, 0> banks;
  MStringT<60> BankUpdateMP;
  std::int32_t BankUpdateLevel = 0;
  /// The phase synchronisation index stored with the slot (-1 none).
  std::int32_t SynchronizePhaseIndex = -1;
  /// 1 while the module's set-up was left out because the slot was disabled (Setup).
  std::uint8_t setupPending = 0;
};

/// How a retriggered note-off takes its velocity ("TVOBy").
struct MVelocityOffBy
{
  enum Enum
  {
    NoteOnVelocity,
    Constant,
    Length
  };
  static constexpr char const* Names[] = {"Note-on velocity", "Constant", "Length"};
};
