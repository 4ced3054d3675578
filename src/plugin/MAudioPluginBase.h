#pragma once

// MAudioPluginBase: the plug-in core between MPlugin and the full plug-in. It holds the transport, the bus layout,
// the sample rate and meter coefficients, the plug-in's events (bound to its own handlers at construction), the
// MIDI processor (whose transport record is the plug-in's current transport: unknown, −1, after construction and
// set-up, overwritten per block by the processing chain), the parameter registry (the host automation list in the order of AddParameter calls, its ordering and numbering,
// InitializeParameters), the base flag byte and the gain ramp applied to a block (ProcessGain). Host automation
// requests, the MIDI processor, undo and interpolation records come with their own parts of the core.
//
// Threads: construction, set-up, registration and the parameter-set handlers run on the main thread (or the host's
// set-up thread) under the plug-in's locks; the audio thread reads the registry and the coefficients only while it
// holds the processing lock, so it never meets a half-built registry. The base flag byte and the automation block
// count are atomic.

#include "audio/midi/MMIDI.h"
#include "data/xml/MChainList.h"
#include "data/xml/MXmlItem.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringSet.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameterGain.h"
#include "plugin/MPlugin.h"
#include "values/MValueUnits.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class MAudioPluginInterface;
class MControl;
class MParameter;
class MParameterDoubleBase;
class MParameterExt;
class MParameterWithGUI;

/// The map from a parameter to its index in the registry: buckets chosen by (a ^ a >> 7) & mask of the address's
/// low 32 bits, each kept sorted by address with 4 entries inline; a parameter added twice keeps two entries.
using MParameterMap =
    MHashMapBaseT<MHashMapItemT<MStaticListItem<MPtr<MParameter, false>>, MStaticListItem<MExtendedType<int>>, 0>>;

class MAudioPluginBase : public MPlugin, public MMIDIProcessor, public MParameterRegistry
{
public:
  /// Bits of the base flag byte.
  enum BaseFlag : std::uint8_t
  {
    /// InitializeParameters fills the registry only while this is set.
    RegistrationEnabled = 0x01,
    /// Set at construction.
    BaseFlag1 = 0x02,
    /// Interpolation reset request, consumed at the next block (Panic and state loading set it).
    InterpolationResetRequest = 0x04,
    /// Holds parameter re-initialisation: OnParameterSetChangeAfter does nothing while it is set.
    HoldReinitialisation = 0x08,
  };

  /// MPlugin(params) and the members' construction values; records the creation time (the absolute time in
  /// milliseconds, truncated), points its own record's MIDI generator at itself, sets the undo hold counter to 1
  /// and binds OnSetupGUI, OnPrepareGUI, OnPanic, OnParameterSetChange and OnParameterSetChangeAfter to their
  /// handlers. [host threads; allocates]
  explicit MAudioPluginBase(MPluginCreateParams const& params);
  /// Clears the registry (its exceptions are swallowed), then the members.
  ~MAudioPluginBase() override;

  /// Library-wide: the automation compatibility mode ("ACM" of the plug-in configuration file), 0 until loaded.
  /// [any thread; loaded once by the first MAudioPlugin]
  static constinit std::atomic<bool> AutomationCompatibilityMode;

  // Enabled names the MIDI input here; as a list row (through MListBoxItem) the plug-in is always enabled.
  using MMIDIProcessor::IsEnabled;
  using MMIDIProcessor::SetEnabled;

  // ---- Parameter registry ----------------------------------------------------------------------------------------
  // The host parameter list: one entry per registered parameter under its full name (sections joined by " - "),
  // interned once as 8-bit text (a relayed one as its source's bytes behind a prefix). InitializeParameters fills it
  // through the virtual AddParameters, moves the HostAutomatable entries to the front (root plug-ins only), numbers
  // and binds the entries; hosts see the first GetHostParameterCount() of them. Look-ups by parameter and by name
  // build their maps lazily and take no lock: main thread only, while the list is stable (debug builds check that
  // the caller is not a real-time thread). Filling and clearing run under the own lock.

  /// An entry of the host list: the parameter, its full name and what host automation keeps per entry. It is the
  /// target of the handlers bound to its parameter's events, so destroying it unbinds them. Entries never move once
  /// made (the list holds them by pointer), so a bound handler cannot dangle when the list grows.
  ///
  /// Edits and touches travel up one chain per parameter: an entry relayed from a sub-plug-in's entry binds no
  /// edited-change or touch handler of its own while it is that entry's Up; the entry's handlers run its own level,
  /// then each Up in turn, lowest level first (each level's error dropped or reported as a handler's would be). A
  /// relayed entry whose source entry already has an Up, or loses it while the relayed entry lives (its list is
  /// rebuilt or cleared, not destroyed with its plug-in), binds its own handlers instead.
  ///
  /// The entry listens through its parameter's sink places where it can take them (no handler on the event yet, a
  /// place free), which hold no handler block; else through handlers, whose target its list makes for it then.
  class MAutomaton : public MParameterAutomationSink
  {
  public:
    MAutomaton(MParameter& parameter, MAudioPluginBase& plugin, char const* name, char relay) noexcept
        : Plugin(&plugin), Name(name), Relay(relay), m_link(reinterpret_cast<std::uintptr_t>(&parameter))
    {
    }
    /// The fields of `entry`, which is not bound yet: the move of an entry before anything points at it.
    struct Unbound
    {
    };
    MAutomaton(Unbound, MAutomaton const& entry) noexcept
        : Plugin(entry.Plugin), Name(entry.Name), Relay(entry.Relay), Prefix(entry.Prefix), m_link(entry.m_link)
    {
    }
    /// Leaves every event the entry joined and its place in the chain.
    ~MAutomaton() override;

    /// An edit of the parameter: the plug-in's SendAutomation with the edited value (host and undo), at this level
    /// and each Up.
    void OnChangeEditedHandler(MOnNotifyParams&) override;
    /// A control bound to the parameter was pressed, released or right-clicked: the plug-in's TouchAutomation, at
    /// this level and each Up.
    void OnTouchHandler(MOnSystemEventParams& params) override;
    /// Sends the edited value when it moved 1e-8 or more from the last one sent (bound with a host interface).
    void OnSendAutomationHandler(MOnNotifyParams&) override;
    /// The processing value follows the edited one: ScheduleAutomationEventEdited (not bound on relayed entries).
    void OnStartAutomationHandler(MOnNotifyParams&) override;
    /// The parameter is going: the entry no longer holds its places.
    void ForgetSinkPlaces(MParameter&) noexcept override { InSinkPlace = 0; }
    /// Binds the entry's own edited-change and touch listeners to its parameter. [main thread; may allocate]
    void BindOwnHandlers();
    /// Takes the sink place of `kind` of `parameter` (the entry's), else adds `handler` (of the entry's handler
    /// target) to `event`. [main thread; may allocate]
    template<class Event, class Handler>
    void Listen(MParameter& parameter, Kind kind, Event& event, Handler handler)
    {
      if (parameter.TakeSink(kind, *this))
        InSinkPlace = 1;
      else
        event.Add(&Plugin->HandlerTargetOf(*this), handler);
    }
    /// The number of events that hold handlers of the entry (sink places not counted). [main thread]
    int GetHandlerEventCount() const;

    /// The parameter; not owned. A relay that keeps its source reads it there, down to the lowest level's entry:
    /// every nesting level lists its whole subtree's parameters, so a pointer fewer per entry counts.
    /// [any thread while the chain is stable; no allocation]
    MParameter* GetParameter() const noexcept
    {
      MAutomaton const* at = this;
      while (at->m_link & DownTag)
        at = reinterpret_cast<MAutomaton const*>(at->m_link & ~DownTag);
      return reinterpret_cast<MParameter*>(at->m_link);
    }
    /// GetParameter, read from the list where it holds the entry. [as GetParameter]
    MParameter* ListedParameter() const noexcept;
    /// On an entry relayed by AddSubPluginParameter: the source entry, until binding decides (kept while this entry
    /// is its Up, cleared otherwise); null elsewhere.
    MAutomaton* GetDown() const noexcept
    {
      return (m_link & DownTag) ? reinterpret_cast<MAutomaton*>(m_link & ~DownTag) : nullptr;
    }
    /// Relays `source`'s parameter through `source`, which must list the same parameter.
    void SetDown(MAutomaton& source) noexcept { m_link = reinterpret_cast<std::uintptr_t>(&source) | DownTag; }
    /// Lets the source go and keeps `parameter`, the one the source lists (read before, as the source may be
    /// going).
    void ClearDown(MParameter* parameter) noexcept { m_link = reinterpret_cast<std::uintptr_t>(parameter); }
    /// The plug-in whose list holds the entry.
    MAudioPluginBase* Plugin;
    /// The interned full name, or with a Prefix the part of it after that prefix; valid until the list is cleared.
    /// GetParameterID gives the full name either way.
    char const* Name;
    /// The entry's position after InitializeParameters; -1 before.
    std::int32_t Index = -1;
    /// Set on an entry a host added for a parameter of one of its sub-plug-ins.
    char Relay = 0;
    /// Set while the entry holds a sink place of its parameter, which its destructor then empties.
    char InSinkPlace = 0;
    /// 0, or the index in its list's prefix table of the text its full name starts with before Name: a list that
    /// relays a hosted list keeps each relayed entry's name as its section's prefix and the source's own name bytes,
    /// not a copy of the joined text.
    std::uint16_t Prefix = 0;
    /// The host level's relayed entry that hears this entry's edits and touches through it; null at the top.
    MAutomaton* Up = nullptr;

  private:
    /// Marks m_link as the source entry (entries and parameters are aligned beyond a byte).
    static constexpr std::uintptr_t DownTag = 1;
    /// The parameter, or with DownTag the source entry, which lists the same parameter.
    std::uintptr_t m_link;
  };

  /// Appends an entry for `parameter` under AppendSectionName(section, GetParameterName(1)); a parameter without an
  /// owner becomes this plug-in's. The name is interned before anything is appended, so a failure (MException
  /// "MStringSet failure" for a name of 8192 characters or more) leaves the list as it was. Returns the entry.
  /// [main thread; allocates]
  MAutomaton* AddParameter(MParameter& parameter, MStringT<60> const& section) override;
  /// The numbered form: Number := max(Number, number) with `keepLarger`, else number; HostAutomatable :=
  /// (automatable != 0) unless `automatable` is negative; then as above. [main thread; allocates]
  MAutomaton* AddParameter(MParameter& parameter, MStringT<60> const& section, int number, int automatable,
                           char keepLarger);
  /// AddParameter(parameter, section's text) for a caller that has the parameter's GetParameterName(1) as 7-bit
  /// text in `name`: the same entry, the name joined without building or narrowing it again. [main thread;
  /// allocates]
  MAutomaton* AddParameterNamed(MParameter& parameter, MStringSet::Section const& section, char const* name);
  /// Appends a relayed entry for the parameter of a sub-plug-in's entry, named AppendSectionName(section, its full
  /// name); the owner is kept, and the entry never starts automation (the sub-plug-in schedules it).
  /// [main thread; allocates]
  MAutomaton* AddSubPluginParameter(MAutomaton& entry, MStringT<60> const& section);
  /// AddSubPluginParameter for every entry of `sub`'s list in order, the room reserved first and the section
  /// narrowed once; with `hide`, each source parameter loses HostAutomatable. Under a section, each entry keeps the
  /// source entry's name bytes behind a prefix (the section and the source's prefix) and the list holds the source's
  /// name sets, so the names outlive the source's list. [main thread; allocates]
  void AddSubPluginEntries(MAudioPluginBase& sub, MStringT<60> const& section, bool hide);
  /// Room for `more` entries beyond the listed ones, so that the appends that follow make no heap call for their
  /// entries; nothing changes when the allocation throws. [main thread; may allocate]
  void ReserveEntries(int more);
  /// Registers every HostVisible and not HostHidden parameter of `list`, in order, under the section the group
  /// headers before it make: a section start names the section, a nested header extends it, a container with the
  /// section bit ends it. [main thread; allocates]
  void AddParameters(MPointerList<MParameterWithGUI, 0>& list, MStringT<60> const& section);
  /// Lets each extension register its parameters; with a section, each entry it added is renamed
  /// AppendSectionName(section, its name). [main thread; allocates]
  void AddParametersExt(MPointerList<MParameterExt, 0>& list, MStringT<60> const& section);
  /// The own parameters, then the second and the first extension list, each with no section. [main thread]
  virtual void AddParameters();
  /// Fills, orders, numbers and binds the list, once: nothing unless RegistrationEnabled is set and the list is
  /// empty. Empties the replacement log, takes the own lock, AddParameters and PostProcessParameters, moves the
  /// HostAutomatable entries first (not in a sub-plug-in), sets SeparateChange and the host index (own parameters),
  /// binds each entry, counts the host parameters, records the last sent values, re-resolves the targets after a
  /// change, and InitializeByEdited on every parameter. [main thread, under the plug-in's locks for a change]
  void InitializeParameters(char afterChange);
  /// A fresh registration compared with the present list: when it gives the same entries (parameter, name and relay,
  /// in order, bound with the same host interface presence) the present entries and their bindings are kept and the
  /// new ones dropped unbound, else the new ones replace them. Either way the numbering, host count, last sent values,
  /// associations (with `afterChange`) and InitializeByEdited run as in InitializeParameters. An empty or disabled
  /// registry is cleared and initialised. Only while no registered parameter is made or destroyed meanwhile. True
  /// when the list was replaced. [main thread, under the plug-in's locks]
  bool RefreshParameters(char afterChange);
  /// Under the own lock: host parameter count 0, InterpolationClear, the look-up caches emptied, every entry
  /// unbound and deleted, the interned names freed; the names hash is kept. Swallows every exception: an
  /// MException silently, any other reported as "SYSTEM EXCEPTION! MAudioPluginBase::ClearParameters".
  /// [main thread, under the busy and processing locks]
  void ClearParameters() noexcept;

  /// Entries of the host list. [main thread]
  int GetAutomationCount() const noexcept override { return m_entries.GetCount(); }
  /// The parameter of entry i. [any thread once the list is built]
  MParameter* GetAutomationParameter(int i) const noexcept override { return m_entryParameters[i]; }
  /// Entry i (0 ≤ i < GetAutomationCount()). [any thread once the list is built]
  MAutomaton& GetAutomation(int i) const noexcept { return *m_entries[i]; }
  /// The value last sent to the host for entry i: the edited ratio when the list was built (or a load was taken
  /// as sent), then each value sent. Kept by a list that can reach a host: a root plug-in's, or one with a host
  /// interface when it was built; a sub-plug-in's list without one sends nothing and keeps no record (NaN).
  /// Written by edits on the main thread and MIDI-driven changes on the audio thread: relaxed loads and stores.
  /// [any thread once the list is built; no allocation]
  double GetLastSent(int i) const noexcept
  {
    return i >= 0 && i < m_lastSentCount ? MRelaxedLoad(m_lastSent[i]) : std::numeric_limits<double>::quiet_NaN();
  }
  /// Records `value` as entry i's last sent value where the list keeps the record. [as GetLastSent]
  void SetLastSent(int i, double value) noexcept
  {
    if (i >= 0 && i < m_lastSentCount)
      MRelaxedStore(m_lastSent[i], value);
  }
  /// The plug-in a host change of entry i goes to when it is not this list's own (the sub-plug-in that owns the
  /// parameter), else null; resolved when the list is built, so no host change looks up its owner's kind.
  /// [any thread once the list is built; no allocation]
  MAudioPluginBase* GetEntryOwnerPlugin(int i) const noexcept;
  /// The full name of entry i (as GetParameterID). [main thread; allocates]
  MStringT<60> GetAutomationName(int i) const { return GetParameterID(i); }
  /// The number of host parameters (HostAutomatable entries) counted by InitializeParameters. [any thread]
  int GetHostParameterCount() const noexcept { return m_hostParameterCount; }
  int GetHostVisibleCount() const noexcept { return m_hostParameterCount; }
  /// The full name of entry `index`, widened; empty outside the list. [main thread; allocates]
  MStringT<60> GetParameterID(int index) const;
  /// The name a host shows: the parameter's own host name where it has one, else with `fullName` the full name,
  /// else "Threshold (Band 1 - Dynamics)" for "Band 1 - Dynamics - Threshold". Empty outside the list.
  /// [main thread; allocates]
  MStringT<60> GetParameterIDForHost(int index, char fullName) const;
  /// MD5 of the 8-bit full host names of the host parameters, concatenated, as 32 upper-case hex digits; empty for
  /// a sub-plug-in or without a host interface. [main thread]
  MStringT<60> GetParameterNamesHash() const;
  /// With a host interface: tells it to re-read the names when `force` or when the hash changed (compared ignoring
  /// case), and keeps the new hash. [main thread]
  void UpdateParameterNames(char force);
  /// The hash last reported to the host (InitializePlugin records the first). [main thread]
  MStringT<60> const& GetStoredParameterNamesHash() const noexcept { return m_namesHash; }
  /// The index of `parameter`'s first entry, or -1; builds the parameter map on first use. [main thread]
  int GetParameterIndex(MParameter& parameter);
  /// The index stored under `name` in the name map (the first entry of that name), or null; does not build the map,
  /// though it may index the part of it the name reaches. [main thread; may allocate]
  int* SearchParameterIDHashMap(MStringT<60> const& name);
  /// The index of the entry named exactly `name` (0 for an empty name), or of the name an older version used
  /// (GetBCParameterID); otherwise an alert "Parameter doesn't exist! Module '{0}', parameter '{1}'" and the index
  /// of "Band 1 " + name, or -1. Builds the name map on first use. [main thread; may show an alert]
  int GetParameterByIDIfExists(MStringT<60> const& name);
  /// Resolves a name an older version may have saved: the exact name, then its renamings, prefixes, a substring
  /// and finally the entry sharing most words with it. A translated hit goes into `resolvedName` (when given) and
  /// as a line into the root record's replacement log. -1 when nothing matches (an empty list, or no common
  /// word). [main thread; may show alerts]
  int GetParameterByID(MStringT<60> name, MStringT<60>* resolvedName);
  /// May rewrite a name saved by an older version in place; none here.
  virtual bool GetBCParameterID(MStringT<60>& name) { (void)name; return false; }
  /// The module path shown in alerts; the plug-in ID here. [main thread]
  virtual MStringT<60> GetIDUpToRootPlugin() { return GetPluginID(); }
  /// "In" (and "Sidechain" for the second of two), else "In 1", "In 2" …; "Out", or "Out 1" … with several.
  virtual MStringT<60> GetInputBusName(int bus);
  virtual MStringT<60> GetOutputBusName(int bus);
  /// The hash of an 8-bit parameter identifier: one-at-a-time over the sign-extended bytes with ASCII capitals folded
  /// to small letters (the final mixing step skipped for the empty text). [any thread]
  static unsigned HashParameterID(char const* bytes, int length) noexcept;
  /// The extensions whose parameters AddParameters registers (the first filled by the ADSR, envelope and
  /// oscillator sets; nothing adds to the second).
  MPointerList<MParameterExt, 0> ParameterExtensions;
  MPointerList<MParameterExt, 0> ParameterExtensions2;
  /// The registry's parameter map (filled by the lookups that use it; emptied by ClearParameters).
  MParameterMap& GetParameterMap() noexcept { return m_parameterMap; }
  /// The registry's own lock, taken before the busy lock when several are needed.
  MLock& GetOwnLock() noexcept { return m_ownLock; }

  /// Multiplies sample i of each of `channelCount` channels of `count` samples by start + i × step of `gain`'s ramp
  /// (ProcessGainParameter with `scale`): by start alone when |step| < 1e-10, not at all when start is also within
  /// 1e-10 of 1. [audio thread; no allocation]
  void ProcessGain(MParameterDoubleBase& gain, float** channels, int channelCount, int count, double scale);

  // ---- Block gain, pan, dry/wet and widening -------------------------------------------------------------------
  // On the BaseChannelCount channels of arrays of channel pointers, `count` samples; a parameter ramps over the
  // block when its processing value differs from its previous value by 1e-10 or more, and the previous value then
  // takes the processing value. `add` adds the result into the output instead of replacing it.
  // [audio thread; no allocation]
  using MPanParameter = MParameterDoubleT<MValuePanorama, double>;
  using MPanLawParameter = MParameterGainT<MValueGainCO>;
  using MMixParameter = MParameterDoubleT<MValuePercents, double>;
  using MWidthParameter = MParameterDoubleT<MValueWidening, double>;

  /// In place on the base channels.
  void ProcessGain(MParameterDoubleBase& gain, float** channels, int count, double scale);
  /// in × gain into out: a ramp, a constant factor, or a copy (nothing when in is out) at exactly 1; with `add`
  /// nothing is added at a gain of 0.
  void ProcessGain(MParameterDoubleBase& gain, float** in, float** out, int count, double scale, bool add);
  /// The same for a parameter of the decibel gain kind: its held level is read inline rather than through a virtual
  /// call, which at short blocks costs about as much as the samples.
  template<class V>
  void ProcessGain(MParameterGainT<V>& gain, float** in, float** out, int count, double scale, bool add)
  {
    double start = 0.0;
    double step = 0.0;
    gain.ProcessGainParameter(count, start, step, scale);
    ApplyGain(in, out, count, start, step, add);
  }
  /// One channel with an explicit ramp, sample i × (start + i × step).
  void ProcessGainSingleChannel(float* in, float* out, int count, double start, double step, bool add);
  void ProcessGainSingleChannel(MParameterDoubleBase& gain, float* in, float* out, int count, double scale, bool add);
  /// Gain and panorama together on two channels; `panOffset` is added to the pan value. Other channel counts: gain.
  void ProcessGainPan(MParameterDoubleBase& gain, MPanParameter& pan, float** in, float** out, int count, double scale,
                      double panOffset, bool add);
  /// Panorama −1 (left) .. +1 (right) of a stereo pair; a change ramps and ends inside −1..+1.
  void ProcessPan(MPanParameter& pan, float* inLeft, float* inRight, float* outLeft, float* outRight, int count,
                  bool add);
  /// With a pan law in dB: a hard-panned signal is scaled by 10^((law − 6)/20), the centre is unchanged; +6 dB is
  /// the plain law. The law itself does not ramp.
  void ProcessPan(MPanParameter& pan, MPanLawParameter& law, float* inLeft, float* inRight, float* outLeft,
                  float* outRight, int count, bool add);
  /// wet := wet × w + dry × d, mix 1 = all wet: w, d = sin, cos of mix × π/2 (equal power) or mix, 1 − mix; a
  /// change ramps sample by sample.
  void ProcessDryWet(MMixParameter& mix, float** dry, float** wet, int count, bool equalPower);
  /// Channels 0 and 1 in place: the mid kept, the side scaled by width + 1 (−1 mono, 0 unchanged); equal power also
  /// keeps the total power.
  void ProcessWidening(MWidthParameter& width, float** channels, int count, bool equalPower);
  /// Copies each base channel whose input and output differ.
  void CopySourceToDestination(float** in, float** out, int count);
  /// Clears each base output channel.
  void ZeroDestination(float** out, int count);

  // Meters: the shown value follows a level with a fall-back over `count` samples (MeterDecay, MeterFall), is
  // written as edited and processing value, and the meter's OnEditedDeferred is raised once on the global processor
  // (one pending call per meter however many blocks pass before the GUI drains it). [audio thread; no allocation]
  using MVolumeMeter = MParameterVolumeSqrT<MValueVolumeSqr>;
  using MDecibelMeter = MParameterGainT<MValueGainCO>;
  /// max(old × decay^count, level), within the range: rises at once, falls with a one-second time constant.
  void UpdateMeterParameter(MVolumeMeter& meter, double level, int count);
  /// max(old − count × fall, level) in dB, within the range: falls by 40 dB per second.
  void UpdateMeterParameter(MDecibelMeter& meter, double level, int count);
  /// Gain reduction in dB from a gain factor: a deeper reduction shows at once, the reduction recovers with a
  /// one-second time constant.
  void UpdateMeterGRParameter(MDecibelMeter& meter, double gain, int count);

  // ---- Life cycle ----------------------------------------------------------------------------------------------
  /// InitializeParameters(1), unless the plug-in is placed by a host that fills its list on demand (see
  /// PrepareSubPlugin). [main thread]
  void InitializePlugin() override;
  /// Empties the own parameter list and clears the registry; harmless when repeated. [main thread]
  void DestroyPlugin() override;
  /// With the plug-in's locks held: transport unknown (−1, 4/4, flags cleared); meter decay exp(−1/fs) and fall
  /// rate 40/fs, both 0 when |fs| < 1e-10; InitializeEntriesByEdited and
  /// CopyValueToPrevious on every own parameter; InterpolationClear; the change request; OnSetupGUI queued once on
  /// the global processor (two calls before the GUI tick leave one pending). [main thread]
  virtual void Setup_Locked();
  /// SetupGUI of every own parameter, then PrepareGUI. [main thread]
  virtual void SetupGUI();
  virtual void PrepareGUI() {}
  /// Sets the interpolation reset request. [any thread]
  virtual void Panic();
  /// Under the processing lock (exclusive, waiting): the interpolation sub-block length and end-of-block flag 0.
  void InterpolationClear();
  /// Creates the root record's analyzer feed state once (16 empty channels). [main thread; allocates]
  void InitFeedback();

  // ---- Defaults of the virtual operations ----------------------------------------------------------------------
  virtual int GetCurrentOutputBusCount() { return OutputBuses; }
  virtual void HostInfoChanged() {}
  virtual void ProgramChange(int program, int channel)
  {
    (void)program;
    (void)channel;
  }
  /// The plug-in's own processing of one piece; nothing here. [audio thread]
  virtual void ProcessBasicPlugin(float** in, float** out, int samples)
  {
    (void)in;
    (void)out;
    (void)samples;
  }
  virtual void ProcessUpdate() {}
  /// Samples of latency; 0. Samples of tail; −1 (unknown).
  virtual int GetLatency() { return 0; }
  virtual int GetTailSamples() { return -1; }
  virtual void ProcessSpace(int) {}
  virtual bool GetKeyName(int, int, MStringT<60>&) { return false; }
  virtual void DestroyVoices() {}
  virtual bool UpdateParameterSet() { return false; }
  virtual void PostProcessParameters() {}
  /// InitializeParameters(1).
  virtual void InitializeParametersAfterChange() { InitializeParameters(1); }
  virtual void UpdatePluginParameterAssociations() {}
  virtual bool IsParameterUsed(int) { return true; }
  virtual bool IsParameterAttached(MParameter&) { return false; }
  virtual bool IsRandomParameterAllowed(int) { return true; }
  virtual void ProcessParameterTouch(int, double) {}
  virtual bool ProcessParameterRClick(int, MControl&) { return false; }
  /// The end of an editor gesture on entry `index`: the next edit starts a new undo step. [main thread]
  virtual void ProcessParameterUnTouch(int index, double value);
  /// Sends a MIDI message to the host at a sample offset of the current block; nothing here. [audio thread]
  void GenerateMIDIEvent(int offset, char* data) override
  {
    (void)offset;
    (void)data;
  }
  /// The MIDI processor's own handling (forwarding to the sub-processors). [audio thread]
  void ProcessProgramChange(int offset, double time, char channel, char program) override
  {
    MMIDIProcessor::ProcessProgramChange(offset, time, channel, program);
  }

  // ---- MIDI event queue --------------------------------------------------------------------------------------
  /// One queued MIDI event: its position in the plug-in's (oversampled) samples from the current processing
  /// position, the three message bytes and the caller's fourth byte. 8 bytes, relocatable.
  struct MIDIEvent
  {
    std::int32_t position;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint8_t extra;
  };
  /// Events queued without processing beyond this many empty the queue first.
  static constexpr int MIDIQueueLimit = 1024;
  /// At most the limit and one event more, held in the list's own inline room (its heap storage would be rounded
  /// up to 2048 events).
  using MIDIQueue = MListT<MIDIEvent, MItemType::Value, 1, MIDIQueueLimit + 1>;

  /// Queues one event (four bytes at `data`) at offset × scheduling factor + scheduling offset (64-bit, limited
  /// to 2147483646). With "MIDIThru" on, GenerateMIDIEvent sees it first at the caller's offset; when that throws,
  /// nothing is queued. A queue already holding more than 1024 events is emptied first. Takes no lock: the caller
  /// delivers MIDI on the thread that then processes the block. [audio thread; no allocation]
  void ScheduleMIDIEvent(int offset, char* data);
  /// Events the queue's bound has dropped since construction (a host that sends while blocks pass unprocessed).
  /// [any thread]
  std::uint64_t GetDroppedMIDIEventCount() const noexcept
  {
    return m_droppedMIDIEvents.load(std::memory_order_relaxed);
  }
  /// offset × factor + shift in 64 bits, limited to 2147483646 so that no position becomes the end-of-block
  /// marker.
  static std::int32_t ScaledPosition(int offset, int factor, int shift) noexcept;
  /// Orders the queue by position, keeping arrival order among equal positions (an insertion sort: hosts deliver
  /// events nearly in order). [audio thread; no allocation]
  void SortMIDIQueue() noexcept;
  /// Marks the calling thread as the queue's user for a scope: the queue has no lock, so debug builds report a
  /// second thread using it meanwhile. Queueing, sorting and set-up's emptying hold one; so does the processing
  /// chain while it reads the queue. Nested guards on one thread are fine.
  class MIDIQueueGuard
  {
  public:
    explicit MIDIQueueGuard(MAudioPluginBase& plugin) noexcept;
    ~MIDIQueueGuard();
    MIDIQueueGuard(MIDIQueueGuard const&) = delete;
    MIDIQueueGuard& operator=(MIDIQueueGuard const&) = delete;

  private:
    MAudioPluginBase& m_plugin;
    bool m_outer = false;
  };
  /// The queue the processing chain reads (and removes what it delivered from); a pending emptying request is
  /// served first. Before the storage is made (HoldMIDIQueueUntilSetUp) an empty queue shared by such plug-ins,
  /// which nobody changes. [audio thread, processing lock]
  MIDIQueue& GetMIDIQueue() noexcept
  {
    TakeMIDIQueueClearRequest();
    return Queue();
  }
  /// The events the queue holds, those only counted before its storage is made included; a pending emptying
  /// request is served first. [the queue's user thread]
  int GetHeldMIDIEventCount() noexcept
  {
    TakeMIDIQueueClearRequest();
    return Queue().GetCount() + m_countedMIDIEvents;
  }
  /// Holds the queue's storage (8 kB) off until the plug-in's first set-up, for a plug-in that a host places (a
  /// module, a band): until then it is not processed, and that set-up empties the queue, so the events queued before
  /// it are only counted for the queue's bound and never read. Does nothing after a set-up. [main thread, before
  /// the plug-in receives MIDI]
  void HoldMIDIQueueUntilSetUp() noexcept;
  /// Asks the queue's user to empty it before its next use. Set-up calls it: the queue has no lock, so only the
  /// thread that delivers and processes MIDI ever changes it. [any thread; lock-free]
  void RequestMIDIQueueClear() noexcept { m_midiQueueClearRequest.store(true, std::memory_order_release); }

  // ---- Host automation: scheduling and interpolation ------------------------------------------------------------
  /// The host offset that means "no offset given: ramp over the next block".
  static constexpr int EndOfBlockOffset = 2147483647;
  /// Pending events of one parameter: slot 0 is the start of the running ramp, slot 1 its target, later slots
  /// further targets in ascending position. Positions count from the current processing position.
  struct InterpolationState : MChainLinkT<InterpolationState>
  {
    static constexpr int SlotCount = 64;
    /// Packed: 12 bytes, not 16, so each listed parameter's state is a quarter smaller (x86-64 reads the unaligned
    /// value at full speed; members are only copied, never referred to by a non-const reference).
    struct __attribute__((packed)) Slot
    {
      std::int32_t position;
      double value;
    };
    static_assert(sizeof(Slot) == 12);
    std::int32_t index = 0;
    /// Only the first `count` are read; a state taken into use writes the first two. Left unset at construction:
    /// zeroing a kilobyte per listed parameter was a large part of building a product's lists.
    Slot slots[SlotCount];
    signed char count = 0;
    char highResolution = 0;
  };

  /// The adapters' entry for a host change of entry `index` at sample `offset` of the current block
  /// (EndOfBlockOffset: none given). Dropped for an index outside the list and for a NaN; other values are limited
  /// to 0..1. Stepped parameters, and every parameter before the first block after set-up, take the value at once;
  /// others are scheduled.
  /// Off the audio thread while blocks run, the change waits for the next block (ApplyWaitingHostChanges), so a
  /// host thread never holds a lock the block needs; with no audio running it is applied at once. A change that
  /// finds the own or busy lock held elsewhere (a rebuild, a load or a set-up) is dropped; on the audio thread one
  /// that finds the processing lock held waits for the next block. [audio or host thread; never waits for the own
  /// or busy lock]
  void ProcessHostAutomationRequest(int offset, int index, double value);
  /// The value a host sees for host parameter `index`: that of its last change still waiting for a block, else
  /// the edited value. False outside the host list or while the list is being rebuilt (the own lock held
  /// elsewhere). [any thread: waits for the queue's lock, held only briefly, except on the audio thread; never
  /// waits for the own lock]
  bool GetHostValue(int index, double& value);
  /// Applies the host changes that wait for a block, oldest first. [audio thread, at a block's start, under the
  /// busy and processing locks; never waits, never allocates]
  void ApplyWaitingHostChanges() noexcept;
  /// Applies the waiting host changes now, so that a state saved next holds them; waits for the busy and
  /// processing locks when a change waits. [main or host thread]
  void FlushWaitingHostChanges();
  /// Whether host changes wait for a block: one relaxed load. [any thread]
  bool HostChangesWaiting() const noexcept { return m_hostChangesWaiting.load(std::memory_order_relaxed); }
  /// Whether the room for host changes that wait for a block was made. [main thread]
  bool HasHostChangeRoom() const noexcept { return m_hostChanges != nullptr; }
  /// Host changes dropped because the queue was full on the audio thread. [any thread]
  std::uint64_t GetDroppedHostChanges() const noexcept
  {
    return m_droppedHostChanges.load(std::memory_order_relaxed);
  }
  /// Room for host changes waiting for a block. With the queue full a change replaces its entry's last waiting one,
  /// or, when none waits, is applied where it arrives.
  static constexpr int HostChangeCapacity = 64;
  /// Schedules entry `index` to reach `value` at `offset` (scaled like a host offset); applies it at once when
  /// offset ≤ 0, sample-accurate events are off or the plug-in sleeps. Errors are swallowed or reported, never
  /// thrown. [any thread; takes the processing lock]
  void ScheduleAutomationEvent(int offset, int index, double value);
  /// An editor edit: scheduled at the editor event position while blocks run (one within 1024 ms), else applied at
  /// once with the pending events of the parameter dropped. [main thread]
  void ScheduleAutomationEventEdited(int index, double value);
  /// Retires the pending events of entry `index`; its processing value stays. [any thread; processing lock]
  void RemoveAutomationEventsForParameter(int index);
  /// Start of a host block: consumes a reset request (every pending parameter jumps to its last target), turns
  /// end-of-block events into positions at `blockSamples`, sets the values at the current position and returns the
  /// first sub-block length (at most `step`). 2147483647 after an error. [audio thread, processing lock]
  int InterpolationPrepare(int blockSamples, int& step, int highResolutionStep);
  /// After a sub-block of `length` samples: moves every state on, sets its value and retires reached ones; returns
  /// the next sub-block length (at most `step`). [audio thread, processing lock]
  int InterpolationProcess(int length, int step);
  /// End of a host block: sets the values at the current position and retires the states that reached their last
  /// target. [audio thread, processing lock]
  void InterpolationFinish();
  /// No automation pending: the three calls above would only hand back the step. [audio thread, processing lock]
  bool InterpolationIdle() const noexcept
  {
    return !m_activeStates.GetFirst() && !HasBaseFlag(InterpolationResetRequest) && InterpolationSubBlock == 0 &&
           InterpolationEndOfBlock == 0;
  }
  /// The value of `state` at the current position, limited to 0..1.
  static double InterpolationValue(InterpolationState const& state) noexcept;
  /// Pending states (newest first) and pooled ones.
  int GetActiveInterpolationCount() const noexcept { return m_activeStates.GetCount(); }
  int GetFreeInterpolationCount() const noexcept
  {
    return m_freeStates.GetCount() + static_cast<int>(m_freshEnd - m_freshNext);
  }
  InterpolationState const* FindInterpolationState(int index) const noexcept;
  /// The smallest next position of the pending states (slot 0's when above 0, else slot 1's), at most `limit`; the
  /// processing chain cuts a piece there after delivering MIDI. [audio thread, processing lock]
  int NextInterpolationPosition(int limit) const noexcept;
  /// Bit of SetupFlags: set by construction and set-up, cleared when a block is processed.
  static constexpr std::uint8_t WaitingForBlock = 0x02;

  // ---- Sending values to the host ------------------------------------------------------------------------------
  // Nothing is sent while AutomationBlockCount is above 0 (the plug-in is applying values itself) or without a host
  // interface; a value within 1e-8 of the entry's last sent one is not sent again. Indexes outside the host list are
  // not sent, but still record undo and the last sent value.
  /// An editor edit of entry `index`: sent within a host gesture, undo recorded with the value it replaces.
  /// [main thread]
  virtual void SendAutomation(int index, double value);
  /// The same for changes driven by MIDI; returns `value`. [any thread; undo through the real-time ring]
  double SendAutomationToHost(int index, double value);
  /// Tells the host every ResendAutomation parameter whose value moved from the last one sent, then closes every
  /// open gesture; a plug-in without an interface (a module) fires its parameters' OnSendAutomation so its host's
  /// entries send them. AutomationBlockCount is raised meanwhile. [main thread]
  void SendAllAutomation();
  /// What the sub-plug-ins' own SendAllAutomation would send through this plug-in's entries, in one pass: every
  /// relayed entry whose parameter moved from its last sent value, as SendAutomationToHost. Nothing without an
  /// interface. [main thread]
  void SendRelayedAutomation();
  /// A control's press (0), release (3) or right click (4) on entry `index`: the host gesture first (host
  /// parameters only), then the plug-in's touch, untouch or context menu; a menu that handled the click sets the
  /// event's kind to −1.
  /// [main thread]
  void TouchAutomation(int index, MSystemEventParams& event);

  // ---- Undo and redo ------------------------------------------------------------------------------------------
  enum MUndoType : int
  {
    UndoSettings = 0,
    UndoParameterValues = 1,
  };
  /// A parameter's value before a change: entry index and normalised value.
  struct MUndoPair
  {
    std::int32_t index;
    double value;
  };
  /// One step: a settings snapshot (an item named "Undo") or the values a gesture changed.
  struct MUndoItem
  {
    explicit MUndoItem(MUndoType undoType) : type(undoType), snapshot(MStringT<60>("Undo")) {}
    bool Holds(int index) const noexcept;
    MUndoType type;
    MXmlItem snapshot;
    MListT<MUndoPair, MItemType::Value, 1, 0> pairs;
  };
  /// The history: items, the cursor (items before it) and the redo flag.
  class MUndoList
  {
  public:
    /// Appends `item` (taken over); drops the undone steps first. With `compare`, a snapshot equal to the newest
    /// one is deleted and false returned. At most `maxItems` steps stay (the oldest go).
    bool AddUndo(MUndoItem* item, bool compare, int maxItems);
    /// Moves the cursor back one step and returns the step to restore; throws MException "Undo is not available."
    /// below position 2.
    MUndoItem& Undo();
    /// Deletes every step.
    void Reset() noexcept;
    int GetCount() const noexcept { return m_items.GetCount(); }
    MUndoItem& GetItem(int i) noexcept { return *m_items[i]; }
    MList<MUndoItem, 0> m_items;
    int m_position = 0;
    char m_redo = 0;
    /// A step added right after a redo at the newest position replaces the newest one; the plug-in's history
    /// switches it off.
    char m_replaceTop = 1;
  };
  /// Records that entry `index` had `oldValue` before a change, merging quick successive edits into one step. On a
  /// real-time thread the change goes into a fixed ring that the main thread records from (RecordPendingUndo).
  /// [any thread; no allocation on a real-time thread]
  void UndoStore(int index, double oldValue);
  /// Records a settings snapshot of the whole plug-in; without `alwaysAdd` one equal to the newest step is
  /// dropped. [main thread]
  void UndoStoreSettings(char alwaysAdd);
  /// Applies one step (nothing while undo is held or one is applied anywhere). [main thread]
  void UndoLoad(MUndoItem& item);
  void Undo();
  void Redo();
  /// Deletes the whole history (a host state load). [main thread]
  void ResetUndo();
  /// Records, in order, the changes real-time threads queued; the interface's timer calls it every 100 ms, and
  /// every main-thread undo operation first. [main thread]
  void RecordPendingUndo();
  /// Drops the real-time undo ring: a sub-plug-in records no undo (its hold stays; the root records), and a ring
  /// per module is 8 kB the product never writes. Real-time records then count as dropped. [main thread, before
  /// the plug-in is processed]
  void ReleaseUndoRing() noexcept { m_undoRing.reset(); }
  bool IsUndoAvailable() const noexcept;
  bool IsRedoAvailable() const noexcept;
  MUndoList& GetUndoList() noexcept { return m_undo; }
  /// Changes queued on real-time threads that found the ring full (or no ring: ReleaseUndoRing).
  std::uint64_t GetDroppedUndoCount() const noexcept { return m_undoDropped.load(std::memory_order_relaxed); }
  /// Runs (on the main thread) after every change of the history; the editor's undo and redo buttons follow it.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnUndoStateChange;
  /// Capacity of the real-time ring.
  static constexpr int UndoRingSize = 256;

  // ---- Event handlers ------------------------------------------------------------------------------------------
  void OnSetupGUIHandler(MOnNotifyParams&) { SetupGUI(); }
  void OnPrepareGUIHandler(MOnNotifyParams&) { PrepareGUI(); }
  void OnPanicHandler(MOnNotifyParams&) { Panic(); }
  /// Busy lock, then processing lock, exclusively and waiting; ClearParameters (not while a
  /// KeepEntriesThroughSetChange lives); DestroyVoices. The locks are left
  /// when an exception passes. [main thread]
  void OnParameterSetChangeHandler(MOnNotifyParams&);
  /// Nothing while HoldReinitialisation is set; otherwise the two locks as above and
  /// InitializeParametersAfterChange. [main thread]
  void OnParameterSetChangeAfterHandler(MOnNotifyParams&);
  /// A sub-plug-in's rebuilt parameter set: passed on through OnParameterSetChangeAfter unless this plug-in holds
  /// its reinitialisation. [main thread]
  void OnParameterSetChangeAfterSubPluginHandler(MOnNotifyParams& params)
  {
    if (!HasBaseFlag(HoldReinitialisation))
      OnParameterSetChangeAfter.ExecuteImmediately(params);
  }

  // ---- Base flag byte ------------------------------------------------------------------------------------------
  std::uint8_t GetBaseFlags() const noexcept { return m_baseFlags.load(std::memory_order_relaxed); }
  bool HasBaseFlag(std::uint8_t flag) const noexcept { return (GetBaseFlags() & flag) == flag; }
  void SetBaseFlag(std::uint8_t flag, bool on) noexcept
  {
    if (on)
      m_baseFlags.fetch_or(flag, std::memory_order_relaxed);
    else
      m_baseFlags.fetch_and(std::uint8_t(~flag), std::memory_order_relaxed);
  }

  // ---- Members -------------------------------------------------------------------------------------------------
  /// The host interface bound to the plug-in; not owned.
  MAudioPluginInterface* HostInterface = nullptr;
  /// Meter coefficients of the sample rate (set-up).
  double MeterDecay = 0.0;
  double MeterFall = 0.0;
  /// MeterDecay^count for the last few block lengths (by the length's low bits), with the decay it was taken of:
  /// a split block repeats a handful of short lengths, and the power costs more than such a piece's meter.
  /// [audio thread]
  struct MMeterDecayPowers
  {
    static constexpr int Size = 8;
    int Count[Size] = {-1, -1, -1, -1, -1, -1, -1, -1};
    double Decay[Size] = {};
    double Power[Size] = {};
  } MeterDecayPowers;
  double MeterDecayPower(int count) noexcept;
  /// Set-up flags: bit 1 set (set-up sets it again, processing clears it).
  std::uint8_t SetupFlags = 0x02;
  /// Bus layout.
  std::int32_t ChannelsPerBus = 2;
  std::int32_t InputBuses = 1;
  std::int32_t CurrentInputBuses = 1;
  std::int32_t OutputBuses = 1;
  // With the bus layout, the rest of what every block reads (a grid runs dozens of plug-ins per block).
  double SampleRate = 0.0;
  /// The time of the last block's start (milliseconds); the processing chain sets it per block.
  std::atomic<std::int64_t> LastBlockTime{0};
  /// The same, but 0 until a block has run: whether host changes from other threads wait for the next block.
  std::atomic<std::int64_t> LastProcessedBlockTime{0};
  char Sleeping = 0;
  /// The interpolation end-of-block flag and sub-block length.
  char InterpolationEndOfBlock = 0;
  std::int32_t InterpolationSubBlock = 0;
  std::int32_t BusSetting1 = 1;
  std::int32_t BusSetting2 = -1;
  char MIDIThru = 0;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnParameterSetChange;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnParameterSetChangeAfter;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnMaxBlockSizeChange;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnLatencyChange;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnSetupGUI;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnPrepareGUI;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnPanic;
  /// Channels the plug-in's own processing handles.
  std::int32_t BaseChannelCount = 1;
  /// The spectral frame of a spectral module, written by its set-up before the module's own set-up runs (0 for
  /// every other plug-in): frame size N in samples, overlap fraction, hop in samples, frames per second.
  std::int32_t SpectralFrameSize = 0;
  double SpectralOverlap = 0.0;
  std::int32_t SpectralHop = 0;
  double SpectralFrameRate = 0.0;
  /// While above 0 the plug-in sends no values to the host and the adapters ignore host changes.
  std::atomic<std::int32_t> AutomationBlockCount{0};
  /// Set-up sets it to 20 ms worth of samples.
  std::int32_t EditorEventPosition = 0;
  char SampleAccurateEvents = 1;
  /// A host sample offset times the factor plus the offset is a processing position.
  /// Read by MIDI queueing without the plug-in's locks: written and read there through MRelaxedStore/Load.
  std::int32_t SchedulingFactor = 1;
  std::int32_t SchedulingOffset = 0;
  /// Milliseconds of the absolute time at construction.
  std::int64_t CreationTime = 0;
  /// Undo hold counter: 1 at the end of construction.
  std::atomic<std::int32_t> UndoHold{0};

  /// Set while an undo or redo step is applied (library-wide).
  static constinit std::atomic<std::int32_t> UndoInProgress;

protected:
  /// While one lives, the own OnParameterSetChange handler destroys the voices but keeps the list: for a change
  /// reported where no registered parameter is made or deleted, before RefreshParameters compares the list.
  struct KeepEntriesThroughSetChange
  {
    MAudioPluginBase& Plugin;
    bool const Was;
    explicit KeepEntriesThroughSetChange(MAudioPluginBase& plugin) noexcept
        : Plugin(plugin), Was(plugin.m_keepEntriesThroughSetChange)
    {
      Plugin.m_keepEntriesThroughSetChange = true;
    }
    ~KeepEntriesThroughSetChange() { Plugin.m_keepEntriesThroughSetChange = Was; }
    KeepEntriesThroughSetChange(KeepEntriesThroughSetChange const&) = delete;
    KeepEntriesThroughSetChange& operator=(KeepEntriesThroughSetChange const&) = delete;
  };
  /// Binds entry `index` to its parameter's events: edited changes and touches (through the source entry's chain
  /// for an entry relayed by AddSubPluginParameter whose source has no Up yet, else its own handlers), re-sent
  /// automation with a host interface, the start of automation unless the entry is relayed from a sub-plug-in.
  virtual void BindAutomaton(int index);
  /// From here on the plug-in is being destroyed, with the parameters its entries relay: an entry destroyed now
  /// leaves its Up unbound instead of binding it on its own. [main thread; the destructor's first step]
  void BeginDestruction() noexcept { m_destroying = true; }
  /// Counts one event the plug-in itself did not queue because the queue was at its bound. [audio thread]
  void CountDroppedMIDIEvent() noexcept { m_droppedMIDIEvents.fetch_add(1, std::memory_order_relaxed); }

private:
  /// in × (start + i × step) into out on the base channels, as the in/out ProcessGain forms apply a ramp.
  void ApplyGain(float** in, float** out, int count, double start, double step, bool add);
  /// Appends an entry with its full name already interned in m_names (Prefix 0), counted in the name bounds.
  MAutomaton* AppendInterned(MParameter& parameter, char const* interned, char relay);
  /// Appends an entry named `name` whose full name the caller counts in the name bounds.
  MAutomaton* AppendEntry(MParameter& parameter, char const* name, char relay);
  /// AddParameters, PostProcessParameters, and the HostAutomatable entries first (not in a sub-plug-in).
  void FillParameters();
  /// The tail of a fill: numbering, owners, SeparateChange, binding (with `bind`), host count, host changes, last
  /// sent values, associations (with `afterChange`), InitializeByEdited and the interpolation states.
  void FinishParameters(char afterChange, bool bind);
  /// InitializeByEdited on every entry's parameter, in order, once for each run of entries that share their
  /// initialization (an envelope's point set copies all its points per call). [main thread]
  void InitializeEntriesByEdited();
  /// A walk over the whole list in one initialization pass, asking every parameter for its GetSharedInitialization:
  /// records the entries InitializeEntriesByEdited calls (when that cannot allocate, the order stays stale and the
  /// next walk asks again) and, with `initialize`, calls InitializeByEdited on each. [main thread; allocates]
  void WalkInitialization(bool initialize);
  /// Empties the look-up caches over the entries (name slots, name map, word lists); each is rebuilt on demand.
  void ClearParameterLookUps();
  /// Builds the name map when it is empty: its groups and their runs, each group's slots left to its first search.
  void BuildNameMap();
  /// The first entry whose name has most words in common with `name`, or -1 when none shares one.
  int FindBySimilarity(MStringT<60> const& name);
  /// The first entry whose name contains `name`, or -1.
  int FindBySubstring(MStringT<60> const& name);

  /// The target of an entry's handlers where it cannot take a sink place: it calls the entry's own handlers. Made on
  /// the entry's first such event (a product needs none) and destroyed with the entry, which so leaves its events.
  class EntryHandlers : public MEventTarget
  {
  public:
    explicit EntryHandlers(MAutomaton& entry) noexcept : m_entry(entry) {}
    void OnChangeEdited(MOnNotifyParams& params) { m_entry.OnChangeEditedHandler(params); }
    void OnTouch(MOnSystemEventParams& params) { m_entry.OnTouchHandler(params); }
    void OnSendAutomation(MOnNotifyParams& params) { m_entry.OnSendAutomationHandler(params); }
    void OnStartAutomation(MOnNotifyParams& params) { m_entry.OnStartAutomationHandler(params); }

  private:
    MAutomaton& m_entry;
  };
  /// The handler targets of this list's entries that have one, by entry.
  std::unordered_map<MAutomaton const*, std::unique_ptr<EntryHandlers>> m_entryHandlers;
  /// `entry`'s handler target, made when it has none. [main thread; may allocate]
  EntryHandlers& HandlerTargetOf(MAutomaton& entry);
  /// Destroys `entry`'s handler target, if any: its handlers leave their events. [main thread]
  void DropHandlerTarget(MAutomaton const& entry) noexcept;

  /// Takes a slot for one more entry from the entry blocks, adding a block when all are full; nothing changes when
  /// that allocation throws. The caller constructs the entry in it. [main thread; may allocate]
  void* TakeEntrySlot();
  /// Destroys every listed entry (unbinding it) and empties the list; a single block stays for the next fill.
  void DestroyEntries() noexcept;
  /// At the end of a fill, before anything points at the new entries: blocks never used go, and the entries of the
  /// block being filled move to a block of their number when the growth left slots unused. [main thread; may
  /// allocate; when that throws, the entries stay where they are]
  void TrimEntryBlocks();

  /// Storage of one entry; constructed and destroyed explicitly.
  union EntrySlot
  {
    EntrySlot() noexcept {}
    ~EntrySlot() {}
    MAutomaton entry;
  };
  /// Entries live in blocks that never move, so a fill makes a few heap calls where it made one per entry: a block
  /// as large as all before it together, 8 to 64 entries, or one of exactly the size reserved for a sub-plug-in's
  /// entries. A clear keeps a single block and frees several; the next fill's first block then holds as many
  /// entries as the cleared list did, so a list rebuilt alike sits in one block.
  struct EntryBlock
  {
    std::unique_ptr<EntrySlot[]> slots;
    int capacity = 0;
  };
  std::vector<EntryBlock> m_entryBlocks;
  /// The block being filled and the slots of it in use.
  std::size_t m_entryBlock = 0;
  int m_entrySlotsUsed = 0;
  /// The number of entries the last clear destroyed: the size of a first block.
  int m_entryCountBefore = 0;
  /// GetEntryOwnerPlugin by runs of entries, each from its first index on: a list holds its owners' entries
  /// together, so a few runs serve it where each entry held the pointer.
  struct OwnerRun
  {
    std::int32_t first;
    MAudioPluginBase* owner;
  };
  std::vector<OwnerRun> m_ownerRuns;
  /// GetLastSent's record, one value per entry, made with the list where it is kept (a few lists of a product's
  /// tree reach a host, while every level lists its subtree's entries); null with a count of 0 elsewhere.
  std::unique_ptr<double[]> m_lastSent;
  int m_lastSentCount = 0;
  MPointerList<MAutomaton, 0> m_entries;
  /// Entry i's parameter at i, kept with m_entries: the audio thread's per-target look-up reads one compact array
  /// instead of each target's entry.
  MPointerList<MParameter, 0> m_entryParameters;
  /// The indices of the entries a set-up initializes: each one whose parameter shares no initialization and the
  /// first of each run that shares one. Built when the list is finished, as the keys stay the same while a
  /// parameter is listed, so a set-up meets neither the runs' other parameters nor their keys; valid for
  /// m_initializationOrderEntries entries, and made stale (-1) by every append and clear.
  std::vector<std::uint32_t> m_initializationOrder;
  int m_initializationOrderEntries = -1;
  std::shared_ptr<MStringSet> m_names;
  /// The prefixes entries name by their Prefix (0: none, null), interned in m_names or in a source's names.
  std::vector<char const*> m_prefixes;
  /// The name sets of relayed lists whose bytes this list's entries name (Name and prefixes), kept while it lives.
  std::vector<std::shared_ptr<MStringSet const>> m_nameSources;
  /// Bounds of the listed entries' full names, kept as they are appended or renamed: no full name is longer than
  /// m_longestName bytes, and none is empty unless m_emptyNames is set. A host relaying this list under a section
  /// then neither measures nor reads each name.
  std::size_t m_longestName = 0;
  bool m_emptyNames = false;
  /// The prefix of `entry` in `prefixes` ("" for none).
  static char const* PrefixOf(MAutomaton const& entry, std::vector<char const*> const& prefixes) noexcept
  {
    return entry.Prefix ? prefixes[entry.Prefix] : "";
  }
  /// The full name of entry `index` into `out` (its 8-bit bytes).
  void FullName(int index, std::string& out) const;
  /// Ensures the name set exists.
  MStringSet& Names();
  /// Whether the listed entries were bound while a host interface was set (their re-sent automation handler).
  bool m_entriesBoundWithHost = false;
  /// See KeepEntriesThroughSetChange.
  bool m_keepEntriesThroughSetChange = false;

protected:
  /// Set by the placing host while InitializePlugin runs when the host's own rebuild, which follows the placement,
  /// fills this list on demand: the plug-in's initialisation then leaves it empty.
  bool m_fillOnDemand = false;

private:
  /// See BeginDestruction.
  bool m_destroying = false;
  int m_hostParameterCount = 0;
  /// ProcessDryWet's equal-power weights sin(a·π/2), cos(a·π/2) of the held value a they were made of (NaN: none),
  /// kept by the plug-in whose block thread alone uses them: at short blocks the two double-precision calls cost as
  /// much as the mix itself.
  double m_heldDryWetValue = std::numeric_limits<double>::quiet_NaN();
  float m_heldWetWeight = 0.0f;
  float m_heldDryWeight = 0.0f;
  /// The name index, one group per prefix (an entry's Prefix; 0 for the entries without one): a group indexes its
  /// entries by the bytes after the prefix, so a search looks in each group whose prefix its name starts with. Its
  /// first searches walk the group's runs, later ones make and probe its slots: a host's top list relays thousands
  /// of entries under many prefixes, and its look-ups reach a few small groups. Slots: open addressing over at least
  /// 5/4 of the group's count, each the hash of the bytes after the prefix and the entry's index (-1: empty).
  struct NameSlot
  {
    unsigned hash;
    int index;
  };
  struct NameGroup
  {
    char const* prefix = "";
    std::size_t prefixLength = 0;
    int count = 0;
    /// Searches answered by walking the runs, before the slots are made.
    int searches = 0;
    /// The index the last walk found.
    int found = -1;
    std::vector<NameSlot> slots;
  };
  /// Searches of a group answered by walking its runs; later ones make its slots.
  static constexpr int LinearNameSearches = 4;
  /// Entries begin ... end - 1 of one prefix, in list order: the groups' entries as the index was built.
  struct NameRun
  {
    std::uint16_t prefix;
    int begin;
    int end;
  };
  /// Empty while the index is not built.
  std::vector<NameGroup> m_nameGroups;
  std::vector<NameRun> m_nameRuns;
  /// The number of entries the name index was built over (0 while it is empty).
  int m_nameSlotsEntries = 0;
  /// The place of the index of group `group`'s first entry whose bytes after the prefix are `rest`, or null.
  int* FirstNamed(std::size_t group, char const* rest);
  /// Group `group`'s slots, made over its runs on first use. [main thread; may allocate]
  std::vector<NameSlot>& NameGroupSlots(std::size_t group);
  MParameterMap m_parameterMap;
  /// The similarity search's words of each entry, in list order (empty while not built): lists of m_wordsByName.
  std::vector<MStringList const*> m_wordLists;
  /// Words by full name. They outlive the list: loads that change the registered set and change it back meet the
  /// same names again, whose words need not be extracted again. Emptied when it outgrows the list by far.
  std::unordered_map<std::string, MStringList> m_wordsByName;
  MStringT<60> m_namesHash;
  MLock m_ownLock;
  std::atomic<std::uint8_t> m_baseFlags{RegistrationEnabled | BaseFlag1};

  // ---- MIDI event queue and interpolation states ------------------------------------------------------------
  /// The queue's storage, made with the plug-in, or by the first set-up when held off until then; published to the
  /// queue's user thread through m_midiQueue (stored with release, loaded with acquire), null while held off.
  std::unique_ptr<MIDIQueue> m_midiQueueStorage;
  std::atomic<MIDIQueue*> m_midiQueue{nullptr};
  static_assert(std::atomic<MIDIQueue*>::is_always_lock_free);
  /// Events queued while the storage is held off: counted for the bound only. [the queue's user thread]
  int m_countedMIDIEvents = 0;
  bool m_setUpOnce = false;
  /// The queue in use, or the shared empty one before the storage is made.
  MIDIQueue& Queue() noexcept
  {
    MIDIQueue* const queue = m_midiQueue.load(std::memory_order_acquire);
    return queue ? *queue : NoMIDIQueue;
  }
  static MIDIQueue NoMIDIQueue;
  /// Makes and publishes the storage when it is held off. [set-up; allocates once]
  void MakeMIDIQueue();
  std::atomic<std::uint64_t> m_droppedMIDIEvents{0};
  std::atomic<bool> m_midiQueueClearRequest{false};
  /// The stable merge sort SortMIDIQueue finishes with when the queue is far from order. [audio thread; no
  /// allocation]
  void MergeSortMIDIQueue() noexcept;
  /// Empties the queue when set-up asked for it. [the queue's user]
  void TakeMIDIQueueClearRequest() noexcept
  {
    if (m_midiQueueClearRequest.load(std::memory_order_acquire) &&
        m_midiQueueClearRequest.exchange(false, std::memory_order_acq_rel))
    {
      if (MIDIQueue* const queue = m_midiQueue.load(std::memory_order_acquire))
        queue->Clear(false, false);
      m_countedMIDIEvents = 0;
    }
  }
  /// The thread number of the queue's current user (0: none); read by the debug checks only.
  std::atomic<std::uint32_t> m_midiQueueThread{0};
public:
  /// Fresh pages for the states that the sub-plug-ins of one tree leave unmade, reserved a region at a time and
  /// handed out in slices, so that a product's many pools make a few system calls, not one each. A slice given back
  /// returns its whole pages to the system and is handed out again. [main thread; takes and gives under its lock]
  class StatePages
  {
  public:
    StatePages() = default;
    StatePages(StatePages const&) = delete;
    StatePages& operator=(StatePages const&) = delete;
    ~StatePages();
    /// Room for `count` states (at least 1) in pages no state has touched since they were reserved or given back.
    /// Throws std::bad_alloc.
    InterpolationState* Take(std::size_t count);
    /// Gives back a slice that Take handed out.
    void Give(InterpolationState* states, std::size_t count) noexcept;
    /// States a region holds at least (about 3 MB of address space; only touched pages are backed).
    static constexpr std::size_t RegionStates = 4096;

  private:
    struct Slice
    {
      InterpolationState* states;
      std::size_t count;
    };
    MLock m_lock;
    std::vector<Slice> m_regions;
    /// Slices not handed out: given back, or left over at a region's end.
    std::vector<Slice> m_spare;
  };
  /// Makes this plug-in's pool take its unmade states from the pages of `host`'s tree (made there on first use):
  /// a host hands them to each sub-plug-in it prepares. Blocks taken before keep their own pages. [main thread]
  void ShareStatePages(MAudioPluginBase& host);

private:
  /// Raw bytes for states, never moved: from the heap, or fresh pages for a pool that leaves states unmade (of a
  /// tree's shared StatePages), since the heap often hands out pages a freed block touched and those would stay
  /// resident unused.
  class StateBlock
  {
  public:
    /// `count` states' bytes (at least 1) from the heap. Throws std::bad_alloc.
    explicit StateBlock(std::size_t count);
    /// `count` states' bytes (at least 1) from `pages`, given back when the block goes. Throws std::bad_alloc.
    StateBlock(std::shared_ptr<StatePages> pages, std::size_t count);
    StateBlock(StateBlock&& other) noexcept
        : m_bytes(other.m_bytes), m_pages(std::move(other.m_pages)), m_count(other.m_count)
    {
      other.m_bytes = nullptr;
      other.m_count = 0;
    }
    StateBlock(StateBlock const&) = delete;
    StateBlock& operator=(StateBlock const&) = delete;
    StateBlock& operator=(StateBlock&&) = delete;
    ~StateBlock();
    InterpolationState* States() const noexcept { return reinterpret_cast<InterpolationState*>(m_bytes); }

  private:
    unsigned char* m_bytes;
    /// The pages a slice came from; null for heap bytes.
    std::shared_ptr<StatePages> m_pages;
    std::size_t m_count;
  };
  /// The fresh pages this plug-in's pool and those of the sub-plug-ins it hosts take their unmade states from; made
  /// on first use, handed down by PrepareSubPlugin.
  std::shared_ptr<StatePages> m_statePages;
  /// The states' storage: one block per top-up, never moved. The lists below link the states and never delete them
  /// (the destructor unlinks both before the blocks go); states are trivially destructible.
  std::vector<StateBlock> m_stateBlocks;
  MChainListT<InterpolationState, 0> m_activeStates;
  MChainListT<InterpolationState, 0> m_freeStates;
  /// The newest block's states not made yet (from m_freshNext to m_freshEnd): a sub-plug-in's pool makes its first
  /// few at its first set-up and the rest when first taken, so the pages of states it never uses stay untouched.
  InterpolationState* m_freshNext = nullptr;
  InterpolationState* m_freshEnd = nullptr;
  /// States a sub-plug-in's pool holds made once it was set up (from the heap, at its first set-up or a later
  /// top-up): its usual automation never touches a new page.
  static constexpr int SubPluginStatesMadeAtOnce = 4;
  /// A sub-plug-in's set-up: makes heap states into the free list until it holds SubPluginStatesMadeAtOnce, taking
  /// as many from the fresh part's end. Nothing for other plug-ins. [main thread; processing lock; allocates]
  void MakeStatesAhead();
  /// A state from the pool (the free list first, then the fresh part of the newest block); null when empty.
  /// [processing lock; no allocation]
  InterpolationState* TakeFreeState() noexcept;
  InterpolationState* FindState(int index) const noexcept;
  /// Whether blocks run: one started within the last 1024 ms (`processed`: one has really run, not only the
  /// creation that counts as a block for editor edits).
  bool AudioRunning(bool processed = false) const noexcept;
  enum class AudioThreadApply
  {
    Done,
    Retry,
    Dropped
  };
  /// A host change on the audio thread under the own, busy and processing locks, each only tried: Retry when the
  /// own or processing lock is held elsewhere, Dropped when the busy lock is.
  AudioThreadApply TryApplyOnAudioThread(int offset, int index, double value);
  /// ProcessHostAutomationRequest once the thread and its locks are settled.
  void ApplyHostAutomationRequest(int offset, int index, double value);
  /// Drops the waiting host changes, which name entries of a list being rebuilt, and makes room for them when
  /// `room` (a list with host parameters); a sub-plug-in not set up yet gets its room at its first set-up
  /// (MakeHostChangeRoom): until then no block of it runs, so no change of it waits for one.
  void ResetHostChanges(bool room);
  /// The room ResetHostChanges held back, made once it was asked for. [main thread, set-up; allocates]
  void MakeHostChangeRoom();
  /// Appends a waiting host change; false when the queue is full or (without `wait`) its lock is busy.
  bool QueueHostChange(int offset, int index, double value, bool wait) noexcept;

  struct HostChange
  {
    std::int32_t offset;
    std::int32_t index;
    double value;
  };
  /// The last waiting change of entry `index`, or null. [under the queue's lock]
  HostChange* LastWaitingChange(int index) noexcept;
  /// HostChangeCapacity changes, made with a list that has host parameters (a sub-plug-in's at its first set-up).
  std::unique_ptr<HostChange[]> m_hostChanges;
  int m_hostChangeCount = 0;
  /// A list with host parameters asked for room (ResetHostChanges).
  bool m_hostChangeRoomWanted = false;
  /// Held only to add, read or take the changes: never across a block, never by the audio thread waiting.
  MLock m_hostChangeLock;
  std::atomic<bool> m_hostChangesWaiting{false};
  std::atomic<std::uint64_t> m_droppedHostChanges{0};
  /// Moves every pending state to the pool. [processing lock]
  void RetireAllStates() noexcept;
  /// Tops the pool up to one state per listed entry that is not relayed (a relayed one is scheduled by its
  /// sub-plug-in): `unrelayed` of them, which the caller counted. Scheduling then never allocates. [main thread]
  void ReserveInterpolationStates(int unrelayed);

  // ---- Undo history and the real-time ring --------------------------------------------------------------------
  struct MUndoPending
  {
    std::int32_t index;
    double oldValue;
    std::int64_t time;
  };
  struct MUndoRingCell
  {
    std::atomic<std::uint64_t> sequence{0};
    MUndoPending pending{};
  };
  void UndoRecord(int index, double oldValue, std::int64_t now);
  void UndoChanged();
  bool UndoHeld() const noexcept;
  MUndoList m_undo;
  MUndoItem* m_openUndo = nullptr;
  std::int64_t m_lastUndoTime = 0;
  std::unique_ptr<MUndoRingCell[]> m_undoRing;
  std::atomic<std::uint64_t> m_undoRingWrite{0};
  std::uint64_t m_undoRingRead = 0;
  std::atomic<std::uint64_t> m_undoDropped{0};
};
