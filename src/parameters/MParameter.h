#pragma once

// MParameter and MParameterWithGUI: the base of every plug-in setting that the host, the editor, presets and
// modulation reach. Every parameter speaks ratios in 0..1 and holds two values: the edited value (what user, host,
// presets and editor see and change) and the processing value (what the audio code reads). NotifyChanged decides how
// an edit reaches the processing value; the typed classes (MParameterDouble.h and its neighbours) hold both values.
//
// Events: OnEditedDeferred is never run by a setter: it is queued once on MEventProcessor::Global, which the GUI
// timer drains on the main thread, so editor refreshes happen there; the other events run at once on the caller's
// thread. A parameter holds no lock of its own; which threads may write the values is the plug-in core's contract.

#include "kernel/containers/MHashMap.h"
#include "kernel/containers/MLazyTagSet.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "parameters/MParameterEvent.h"

#include <atomic>
#include <cstdint>

class MControl;
class MMultiParameter;
class MParameter;
class MParameterEditor;
class MParameterModulation;
class MParameterOwner;
class MValue;
class MXmlStore;

/// The kinds of control a text parameter may build for itself.
struct MParameterControlType
{
  enum Enum : int
  {
    Default = 0
  };
};

/// A listener that takes a parameter's OnEditedChange, OnTouch, OnStartAutomation and OnSendAutomation calls
/// through a place the parameter holds, with no handler block: the plug-in core's automation entry, which listens to
/// those events of every listed parameter. A sink takes a place only while the event has no handler, and runs before
/// the event's handlers: where its handler would have stood, so the order of calls is kept. It is no event target:
/// one that has to listen through handlers too makes a target for them (an entry, of the tens of thousands a product
/// lists, mostly needs none).
class MParameterAutomationSink
{
public:
  /// The events a sink can take, as bits.
  enum Kind : std::uint8_t
  {
    EditedChange = 1,
    Touch = 2,
    StartAutomation = 4,
    SendAutomation = 8
  };

  virtual void OnChangeEditedHandler(MOnNotifyParams&) = 0;
  virtual void OnTouchHandler(MOnSystemEventParams&) = 0;
  virtual void OnStartAutomationHandler(MOnNotifyParams&) = 0;
  virtual void OnSendAutomationHandler(MOnNotifyParams&) = 0;
  /// The parameter that holds this sink is being destroyed: its places are gone. [the destroying thread]
  virtual void ForgetSinkPlaces(MParameter& parameter) noexcept = 0;

protected:
  virtual ~MParameterAutomationSink() = default;
};

class MParameter : public MEventTarget, public MTaggedObject
{
public:
  /// Flag bits of GetFlags (the top 7 bits of the word are never used).
  enum Flag : std::uint32_t
  {
    /// Discrete: every edit reaches the processing value at once.
    Stepped = 0x00000002,
    /// Never offered to the host; also a group without an on/off value of its own.
    HostHidden = 0x00000004,
    /// Offered to the host automation list unless HostHidden.
    HostVisible = 0x00000008,
    /// Counted as a host parameter and moved to the front of the host list.
    HostAutomatable = 0x00000010,
    /// Set by the plug-in core on every listed parameter: continuous edits start an automation ramp.
    SeparateChange = 0x00000020,
    /// Setting the processing value marks the owning plug-in as changed.
    MarkOwnerChanged = 0x00000040,
    /// The editor control is enabled.
    EditorEnabled = 0x00000400,
    /// Written to and read from settings; cleared for the identifier "~".
    Storable = 0x00008000,
    /// Also stored in trees carrying the preset mark (presets, undo snapshots).
    StoredInPresets = 0x00010000,
    /// RegisterEditor forwards the editor's system events to OnTouch.
    BindEditorTouch = 0x00020000,
    /// RegisterEditor binds the editor's change event to OnParameterChangeHandler.
    BindEditorChange = 0x00040000,
    /// Included when the plug-in core re-sends all values to the host.
    ResendAutomation = 0x00080000,
    /// A modulation processor is attached.
    ModulationEnabled = 0x00100000,
    /// GetParameterName(true) gives the name before any section was inserted.
    HostNameWithoutSection = 0x00200000,
    /// Group stores store this parameter with its own force flag.
    GroupPresetMode = 0x00400000,
    /// Trimming the storage identifier keeps its last character.
    TrimKeepLast = 0x00800000,
    /// Trimming the storage identifier keeps its second-to-last character.
    TrimKeepSecondLast = 0x01000000,
  };
  /// The flags a new parameter has (low 25 bits).
  static constexpr std::uint32_t InitialFlags = 0x4F85D8;
  /// The tag under which a control keeps its parameter: "PARA" in memory order.
  static constexpr int EditorTag = 0x41524150;

  MParameter(MParameter const&) = delete;
  MParameter& operator=(MParameter const&) = delete;
  /// Destroys the events (dropping their handlers and pending calls) and leaves every event it listens to.
  ~MParameter() override;

  // ---- Fields a processing write reads, first: with the event after them they share the object's first cache
  // line (a block of automated writes touches few lines per parameter).
  /// Flag bits (Flag); the top 7 bits of the word carry no flag and stay 0.
  std::uint32_t Flags = InitialFlags;
  /// The parameter number: 0 after construction; the registry's numbered registration sets it.
  int Number = 0;
  /// The plug-in that registered the parameter or first listed it for the host; not owned.
  MParameterOwner* Owner = nullptr;

  // ---- Events (records carry the parameter as sender; each made on its first handler) -----------------------
  /// Run at once when the processing value is set (on the setting thread: the audio thread for ramps).
  MParameterEventT<MOnNotifyParams> OnProcessingChange;
  /// Queued on MEventProcessor::Global when the edited value may have changed; editor controls refresh on it.
  /// Host automation raises it from the audio thread: once made, it is a real-time source of that processor.
  MParameterEventT<MOnNotifyParams, true> OnEditedDeferred;
  /// Run at once by NotifyChanged when asked to report an edit; the plug-in core's automaton listens.
  MParameterEventT<MOnNotifyParams> OnEditedChange;
  /// Run at once by NotifyChanged for an automated continuous parameter instead of copying the value.
  MParameterEventT<MOnNotifyParams> OnStartAutomation;
  /// Run by the plug-in core when it re-sends automation and no host interface is bound.
  MParameterEventT<MOnNotifyParams> OnSendAutomation;
  /// Forwards the editor control's touch begin and end.
  MParameterEventT<MOnSystemEventParams> OnTouch;

  // Each of the four events below runs its sink first (MParameterAutomationSink), then its handlers, with the same
  // record: raise them through these, not through the events. [the raising thread]
  void RunEditedChange(MOnNotifyParams record)
  {
    RunListeners(MParameterAutomationSink::EditedChange, &MParameterAutomationSink::OnChangeEditedHandler,
                 OnEditedChange, record);
  }
  void RunTouch(MOnSystemEventParams record)
  {
    RunListeners(MParameterAutomationSink::Touch, &MParameterAutomationSink::OnTouchHandler, OnTouch, record);
  }
  void RunStartAutomation(MOnNotifyParams record)
  {
    RunListeners(MParameterAutomationSink::StartAutomation, &MParameterAutomationSink::OnStartAutomationHandler,
                 OnStartAutomation, record);
  }
  void RunSendAutomation(MOnNotifyParams record)
  {
    RunListeners(MParameterAutomationSink::SendAutomation, &MParameterAutomationSink::OnSendAutomationHandler,
                 OnSendAutomation, record);
  }
  /// Gives `sink` the place of event `kind` when no sink holds it, the event has no handler and a place is free
  /// (two sinks at most, each taking any of the kinds). False otherwise: the caller then adds a handler, which keeps
  /// the order. Threading as for adding a handler: not while another thread runs the event. [main thread]
  bool TakeSink(MParameterAutomationSink::Kind kind, MParameterAutomationSink& sink) noexcept;
  /// Empties every place `sink` holds. [as TakeSink]
  void DropSink(MParameterAutomationSink const& sink) noexcept;
  /// The event of `kind`.
  MParameterEventBase const& GetSinkEvent(MParameterAutomationSink::Kind kind) const noexcept;
  /// The kinds whose places `sink` holds (0 for none). [any thread; a snapshot]
  unsigned GetSinkKinds(MParameterAutomationSink const& sink) const noexcept;
  /// The sink holding the place of `kind`, or null. [any thread; a snapshot]
  MParameterAutomationSink* GetSink(MParameterAutomationSink::Kind kind) const noexcept
  {
    for (int i = 0; i < 2; ++i)
      if (m_sinkKinds[i] & kind)
        return m_sinks[i];
    return nullptr;
  }

  // ---- Virtual operations -------------------------------------------------------------------------------------
  /// 1 continuous, 2 integer, 3 enumeration, 4 on/off, 6 text, 7 group. [any thread]
  virtual int GetParameterType() const { return 1; }
  /// The value object, or null. [any thread]
  virtual MValue* GetValue() { return nullptr; }
  /// The help text; the base has none. [main thread; allocates]
  virtual MStringT<60> GetHelpMessage() const { return MStringT<60>(); }
  /// Stores the processing value of `ratio` (typed classes), marks the owner changed when MarkOwnerChanged is set,
  /// then runs OnProcessingChange. [audio or main thread; no allocation in the typed classes]
  /// Inline, as is the typed classes' conversion: every automated write of a block ends here. Flattened: the
  /// event's handler loop is inlined here too, as it was while the event was a member (reached through the made
  /// event, the compiler left it out of line: some 2.5 ns a write with a handler).
  [[gnu::flatten]] virtual void SetParameterProcessing(double)
  {
    // One branch for both kinds of work, taken only when there is some: a block of writes to parameters without an
    // owner or listeners runs straight through (a loop's time grows with the instructions and branches it holds).
    // The work reads both fields again through a pointer the compiler cannot follow: the owner then stays a memory
    // operand of the test, and the caller's loop keeps no address for the work. The owner's mark is a call in any
    // case and tests its flag out of line.
    // The event's test is whether it was made: a made event without handlers runs none.
    if ((reinterpret_cast<std::uintptr_t>(OnProcessingChange.Find()) | reinterpret_cast<std::uintptr_t>(Owner)) != 0)
      [[unlikely]]
    {
      MParameter* self = this;
      asm("" : "+r"(self));
      if (self->Owner != nullptr)
        self->TellOwnerChanged();
      // The event found once: its handler loop runs none when it has none.
      if (auto* event = self->OnProcessingChange.Find())
        event->ExecuteImmediately(self->MakeRecord());
    }
  }
  /// Stores the edited value of `ratio` (typed classes) and queues OnEditedDeferred; true when it changed.
  /// [any thread; queueing takes the event lock except on a real-time thread]
  virtual bool SetParameterEdited(double ratio);
  /// The processing value as a ratio. [audio thread]
  virtual double GetParameterProcessing() const { return GetParameterEdited(); }
  /// The edited value as a ratio. [any thread]
  virtual double GetParameterEdited() const { return 0.0; }
  /// Processing and previous value := edited value. [main thread]
  virtual void InitializeByEdited() {}
  /// Parameters giving the same non-null key initialize as a set (InitializeByEdited on one does all their calls):
  /// a list calls one of each run of them. Null: alone. A key stays the same while its parameter is listed.
  virtual void const* GetSharedInitialization() const noexcept { return nullptr; }
  /// Previous value := edited value. [main thread]
  virtual void CopyValueToPrevious() {}
  /// The default as a ratio. [any thread]
  virtual double GetParameterDefaultValue() const { return 0.5; }
  /// Number of discrete values; 0 for a continuous parameter. [any thread]
  virtual int GetParameterValueCount() const { return 0; }
  /// Brings the edited value back into its range. [main thread]
  virtual void EnsureRange() {}
  /// Random settings chosen with the parameter's own judgement (groups ask their preset manager). [main thread]
  virtual void GenerateRandomSettingsSmart() {}
  /// A random edited value where the class allows it. [main thread]
  virtual void GenerateRandomSettings() {}
  /// Scales a gain or volume by a linear factor; false for every other kind. [main thread]
  virtual bool SetGain(double factor);
  /// The owned modulation processor, or null. [any thread; made at set-up, so the pointer does not change]
  virtual MParameterModulation* GetModulationProcessor() { return nullptr; }
  /// The multi-parameter this parameter stands for, or null. [any thread]
  virtual MMultiParameter* GetMultiParameter() const { return nullptr; }
  /// The display name; the base has none. [main thread]
  virtual MStringT<60> GetParameterName(char withoutSection) const;
  /// Whether the parameter gives the host an identifier of its own (multi-parameters do). [any thread]
  virtual bool HasParameterIDForHost() const { return false; }
  /// The host identifier; the base has none. [main thread; allocates]
  virtual MStringT<60> GetParameterIDForHost(char) const { return MStringT<60>(); }
  /// The text of the edited value. [main thread; allocates]
  virtual MStringT<60> GetParameterValueText() const { return GetParameterValueTextFrom01(GetParameterEdited()); }
  /// The text a ratio stands for; the base has none. [main thread; allocates]
  virtual MStringT<60> GetParameterValueTextFrom01(double ratio) const;
  /// The ratio a text stands for; the base reads the text as a number. [main thread]
  virtual double ParseParameterValueText(MStringT<60> const& text) const;
  /// The unit's name; units are part of the value texts, so the base gives none. [main thread; allocates]
  virtual MStringT<60> GetParameterUnitsName() const { return MStringT<60>(); }
  /// Saves or loads the parameter; the base stores nothing. [main thread]
  virtual void Store(MXmlStore&, char) {}

  // ---- Change notification and the editor link ---------------------------------------------------------------
  /// Announces an edit: unless `forceCopy`, an automated continuous parameter runs OnStartAutomation and leaves
  /// the processing value to the plug-in core; otherwise the edited value is copied to the processing value. Then
  /// OnEditedChange runs when `changedEvent` is set and OnEditedDeferred is queued when `deferredEvent` is set.
  /// [main thread]
  void NotifyChanged(char changedEvent, char forceCopy, char deferredEvent);
  /// Binds `control` as an editor: its change and system events (as the BindEditor flags say) to this parameter,
  /// its OnPerformActualise to OnEditedDeferred, and this parameter into its tags under "PARA", replacing an entry
  /// of that tag. Throws MException "Tag set is full." (code 0) before binding anything when all 16 tags hold
  /// other entries. The handlers leave with whichever of the two dies first; the tag is the control's, so a control
  /// must not ask for its parameter after the parameter is gone. [main thread; allocates]
  void RegisterEditor(MParameterEditor& control);
  /// The handler bound to an editor's change event: NotifyChanged(1, 0, 1). [main thread]
  void OnParameterChangeHandler(MOnNotifyParams& params);
  /// The handler bound to an editor's system event: runs OnTouch at once with this parameter as sender.
  /// [main thread]
  void OnParameterTouchHandler(MOnSystemEventParams& params);
  /// An empty hook.
  void EnablePrepareGUI() {}

  /// `section`, " - " unless the section ends in "- ", and `name`; either alone when the other is empty.
  static MStringT<60> AppendSectionName(MStringT<60> const& section, MStringT<60> const& name);
  /// The parameter registered for an editor control, or null. [main thread]
  static MParameter* GetParameterByControl(MParameterEditor& control);

  // ---- Fields ---------------------------------------------------------------------------------------------
  /// The flag word (Flag bits), read atomically: SetFlag may run on the main thread while the audio thread reads.
  /// [any thread; lock-free]
  std::uint32_t GetFlags() const noexcept
  {
    return FlagWord(const_cast<std::uint32_t&>(Flags)).load(std::memory_order_relaxed);
  }
  /// Whether every bit of `flag` is set. [any thread; lock-free]
  bool HasFlag(std::uint32_t flag) const noexcept { return (GetFlags() & flag) == flag; }
  /// Sets or clears the bits of `flag` in one atomic step. Plain writes of Flags belong to set-up, before the
  /// audio thread runs. [any thread; lock-free]
  void SetFlag(std::uint32_t flag, bool on) noexcept
  {
    if (on)
      FlagWord(Flags).fetch_or(flag, std::memory_order_relaxed);
    else
      FlagWord(Flags).fetch_and(~flag, std::memory_order_relaxed);
  }

  /// Marks the value as followed block by block by a reader that binds no event (a multi-parameter in meter mode),
  /// so that a meter nothing else reads keeps being fed for it. Never cleared. [any thread; lock-free]
  void MarkFollowed() const noexcept
  {
    if (!IsFollowed())
      std::atomic_ref<bool>(m_followed).store(true, std::memory_order_relaxed);
  }
  /// Whether MarkFollowed has been called. [any thread; lock-free]
  bool IsFollowed() const noexcept { return std::atomic_ref<bool>(m_followed).load(std::memory_order_relaxed); }

  // Flags, Number and Owner are declared at the top of the class.
  /// Index in the owner's host automation list.
  int HostIndex = 0;

private:
  /// MarkFollowed's mark (in the padding after HostIndex).
  mutable bool m_followed = false;
  /// The kinds each sink place takes (in the padding after m_followed); read without a lock like a handler list.
  std::uint8_t m_sinkKinds[2] = {};
  MParameterAutomationSink* m_sinks[2] = {};

  /// Calls the sink of `kind` as the event would call a handler (an MException is dropped, any other error
  /// reported), then the event's handlers with the same record.
  template<class Record>
  void RunListeners(MParameterAutomationSink::Kind kind, void (MParameterAutomationSink::*handler)(Record&),
                    MParameterEventT<Record>& event, Record& record)
  {
    if (MParameterAutomationSink* sink = GetSink(kind))
    {
      try
      {
        (sink->*handler)(record);
      }
      catch (MException const&)
      {
      }
      catch (...)
      {
        MReportSystemException("MEvent::ExecuteImmediately");
      }
    }
    event.ExecuteImmediately(record);
  }

public:
  /// Storage identifier; empty for a parameter that is never stored.
  MStringT<4> ID;

protected:
  using FlagWord = std::atomic_ref<std::uint32_t>;
  static_assert(FlagWord::is_always_lock_free);
  static_assert(std::atomic_ref<bool>::is_always_lock_free);

  /// Only MParameterWithGUI constructs: flags InitialFlags, events not made, no owner. [not on the audio thread]
  MParameter();
  /// Queues OnEditedDeferred once on the global processor with this parameter as the sender.
  void QueueEditedDeferred();
  /// Owner->SetChanged() when MarkOwnerChanged is set, out of line (the owner's type is not known here).
  /// [Owner not null]
  void TellOwnerChanged();
  /// A record naming this parameter as the sender.
  MOnNotifyParams MakeRecord() noexcept
  {
    MOnNotifyParams record;
    record.Sender = this;
    return record;
  }
};

class MParameterWithGUI : public MParameter
{
public:
  MParameterWithGUI();
  ~MParameterWithGUI() override;

  /// BaseName when `withoutSection` is set and HostNameWithoutSection is set, else Name.
  MStringT<60> GetParameterName(char withoutSection) const override;
  /// Help. [main thread; allocates]
  MStringT<60> GetHelpMessage() const override { return MStringT<60>(Help); }
  /// Creates no editor; returns 0 (the text parameter overrides it). [main thread; allocates]
  virtual int CreateParameterEditorNoLabel(MControl& parent, MPtr<MControl, false>& out,
                                           MParameterControlType::Enum* type);
  /// Forgets the editor control. [main thread]
  virtual void RemoveEditorReferences() { Editor = nullptr; }
  /// With an editor: enabled as EditorEnabled says, visible as GUI flag 0x02 says. [main thread]
  virtual void UpdateEditorState();
  /// UpdateEditorState. [main thread]
  virtual void SetupGUI() { UpdateEditorState(); }
  /// Creates no modulation button. [main thread]
  virtual MControl* CreateModulationButton(MControl&) { return nullptr; }
  /// The value to show instead of the edited value; 1.7e308 for none. [main thread]
  virtual double GetValueVisualised() const { return 1.7e308; }

  /// Registration's first step: the name, storage identifier and help ("~" as identifier: never stored), owner
  /// and the owner's list of all parameters. [main thread; allocates]
  void Initialize(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<60> const& help);
  /// Keeps the plain name in BaseName (first time only) and prefixes the name with `section`. [main thread;
  /// allocates]
  void InsertSectionName(MStringT<60> const& section);
  /// The attribute name the parameter is stored under: "#" + ID when `newFormat` is nonzero, else "parameter" + ID;
  /// with `trim` nonzero and GUI flag 0x10 set, trailing blanks and digits cut and the characters TrimKeepLast
  /// and TrimKeepSecondLast name put back (parameters/MParameterStorage.h). [main thread; allocates]
  MStringT<60> GetStorageIdentifier(char newFormat, char trim) const;

  // The words first, the small fields last: they end the class in 13 bytes, so the first small fields of a derived
  // class (the continuous base's three flags) fill its tail instead of padding.
  /// Help text (only parameters with an editor have one).
  MStringT<4> Help;
  /// Display and host name; may carry a section prefix.
  MStringT<4> Name;
  /// The name before the first section prefix; empty until then.
  MStringT<4> BaseName;
  /// An optional second name the editor shows as the caption instead of the name (section prefixes go to the name
  /// only); empty for none.
  MStringT<4> ShortName;
  /// Tag slots of the parameter, made on the first tag: nothing in the library tags a parameter, and a product holds
  /// some ten thousand of them.
  MLazyTagSet<8> Tags;
  /// The editor control a class built for itself; not owned.
  MParameterEditor* Editor = nullptr;
  /// Presentation default, not read by the parameter classes.
  int PresentationInt = 100;
  /// Editor options (11 bits): 0x02 visible, 0x08 group boundary, 0x10 identifier may be trimmed.
  std::uint16_t GUIFlags = 0x5E;
  /// Presentation kind (groups 2); not read by the parameter classes.
  unsigned char DisplayKind = 0;
  /// Presentation defaults, not read by the parameter classes.
  unsigned char PresentationByte0 = 0;
  unsigned char PresentationByte1 = 1;
  unsigned char PresentationBytes[4] = {128, 128, 128, 0};
};
