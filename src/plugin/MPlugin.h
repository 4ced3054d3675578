#pragma once

// MPlugin: the base of every plug-in and module. It holds the names and the creation parameters, the list of all
// parameters registered with it (in registration order, walked by its storing), the flag word and the change
// request, the plug-in's locks and the shared record (MPluginShared) with the two pointers through which a hosted
// plug-in reads its host's.
//
// Threads: the flag word and the change request are atomic: the audio thread raises the change request when it sets
// a processing value (MarkOwnerChanged) and tests and clears it once per block (TakeChanged); the main thread
// switches the flags. Everything else is built on the main thread. Locks: the busy and processing locks are
// recursive MLocks, which ignore the entry mode; when several are needed they are taken in the order own lock, busy
// lock, processing lock. The editor lock guards the plug-in window and its contents.

#include "kernel/containers/MList.h"
#include "kernel/containers/MTagSet.h"
#include "kernel/events/MEvent.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterOwner.h"
#include "plugin/MListBoxItem.h"
#include "plugin/MPluginCreateParams.h"
#include "plugin/MPluginShared.h"
#include "plugin/presets/MPresetBase.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MParameterWithGUI;
class MXmlStore;

class MPlugin : public MPresetBase, public MListBoxItem, public MParameterOwner
{
public:
  /// Bits of the flag word (GetPluginFlags).
  enum PluginFlag : std::uint32_t
  {
    /// Set at construction; not read by the plug-in classes.
    ConstructedBit = 0x010,
    /// The plug-in uses the locks of the topmost plug-in.
    UsesTopmostLocks = 0x040,
    /// The plug-in is a sub-plug-in of another plug-in.
    SubPlugin = 0x080,
    /// Set at construction: a host gives the plug-in its root record and instrument settings when it prepares it
    /// as a sub-plug-in, unless it brought instrument settings of its own.
    TakesHostRecords = 0x200,
    /// The change request: kept apart as the atomic changed mark (SetChanged, TakeChanged) and shown in
    /// GetPluginFlags.
    ChangeRequest = 0x400,
  };
  /// The flag word after construction.
  static constexpr std::uint32_t InitialPluginFlags = ConstructedBit | TakesHostRecords;

  /// Builds the plug-in from the creation parameters (a copy is kept): own shared record with both record
  /// pointers to it, a new MLock as processing lock and another as busy lock, empty tags, flag word bits 4 and 9;
  /// then InitializePluginID(moduleID, "") and the description of `params`. [host threads; allocates]
  explicit MPlugin(MPluginCreateParams const& params);
  MPlugin(MPlugin const&) = delete;
  MPlugin& operator=(MPlugin const&) = delete;
  /// Frees the list, the locks and the feedback state of its own record; the parameters belong to the objects that
  /// declare them.
  ~MPlugin() override;

  // ---- Life cycle (virtual) ----------------------------------------------------------------------------------
  /// Creates the plug-in's features and registry; nothing here. [main thread]
  virtual void InitializePlugin() {}
  /// Empties the own parameter list (its storage is released); harmless when repeated. [main thread]
  virtual void DestroyPlugin();
  /// Reacts to the change request once per block; nothing here. [audio thread]
  virtual void AnyChangeNotify() {}

  // ---- Storing (virtual) ---------------------------------------------------------------------------------------
  /// Saves (store saving) or loads every registered Storable parameter, in registration order, on the store's
  /// item, after the "#" marker (MXmlStore::StoreNewParameterIDs). Loading fires no event and calls no editor or
  /// host. [main thread; the caller holds the plug-in's locks; allocates]
  virtual void Store(MXmlStore& store);
  /// Store. [main thread; allocates]
  virtual void StoreCustomPluginBaseSettings(MXmlStore& store) { Store(store); }
  /// Brings editors and processing up to date after a load; nothing here. [main thread]
  virtual void LoadUpdate() {}
  virtual void LoadUpdateGUI() {}
  /// Store. [main thread; allocates]
  virtual void StorePluginSettings(MXmlStore& store) { Store(store); }
  /// Stores `group` and the registered parameters after it up to the one that opens the next section (a group
  /// with GUI flag 0x08 and without KeepsEnclosingGroup), after the "#" marker. The force flag is each parameter's
  /// own GroupPresetMode when the group has GroupPresetMode, else 0. Returns false (storing nothing) when the group
  /// is not registered here. [main thread; the caller holds the plug-in's locks; allocates]
  virtual bool StoreGroup(MParameterWithGUI& group, MXmlStore& store);

  // ---- Names and editor (virtual) ------------------------------------------------------------------------------
  /// The name of the preset shown; empty. [main thread]
  virtual MStringT<60> GetCurrentPresetName() const { return MStringT<60>(); }
  /// The display name. [main thread]
  virtual MStringT<60> GetPluginNameVisual() { return m_displayName; }
  /// Repaints the editor, initialises it; nothing here. [main thread]
  virtual void InvalidateEditor() {}
  virtual void InitializeEditor() {}

  // ---- Names ---------------------------------------------------------------------------------------------------
  /// Sets the display name, the plug-in ID and the three further name slots to `id`, the description to
  /// `description`. Every plug-in constructor calls it; the last call decides. [main thread; allocates]
  void InitializePluginID(MStringT<60> const& id, MStringT<60> const& description);
  MStringT<60> const& GetDisplayName() const noexcept { return m_displayName; }
  MStringT<60> const& GetPluginID() const noexcept { return m_pluginID; }
  /// The further name slots 0..2.
  MStringT<60> const& GetFurtherName(int i) const noexcept { return m_furtherNames[i]; }
  /// Overwrites further name slot i (0..2) after InitializePluginID. [main thread; allocates]
  void SetFurtherName(int i, MStringT<60> const& name) { m_furtherNames[i] = name; }
  MStringT<60> const& GetDescription() const noexcept { return m_description; }
  /// The creation parameters the plug-in was built with.
  MPluginCreateParams const& GetCreateParams() const noexcept { return m_createParams; }
  /// Whether the module ID contains "Pobrexa" (case-sensitive, anywhere). [any thread]
  bool IsPobrexa() const noexcept;

  // ---- Parameters ----------------------------------------------------------------------------------------------
  /// Appends `parameter` to the list of all parameters (registration does this). [main thread; allocates]
  void AddToParameterList(MParameterWithGUI& parameter) override { m_parameters.Add(&parameter); }
  /// Number of registered parameters. [main thread]
  int GetParameterCount() const noexcept override { return m_parameters.GetCount(); }
  /// Registered parameter i (0 ≤ i < GetParameterCount()). [main thread]
  MParameterWithGUI* GetParameter(int i) const noexcept override { return m_parameters[i]; }
  // ---- Parameter registry: the own list as a whole, which the registry walks -----------------------------------
  /// The list of all registered parameters, in registration order. [main thread]
  MPointerList<MParameterWithGUI, 0>& GetParameterList() noexcept { return m_parameters; }

  /// Sets or clears MarkOwnerChanged on every registered parameter. [main thread]
  void SetAnyChangeNotifyToAll(char on);
  /// A modulation processor (MModulationProcessor) of `parameter` for this plug-in. [main thread; allocates]
  std::unique_ptr<MParameterModulation> CreateModulation(MModulationManager& manager,
                                                         MParameterWithGUI& parameter) override;

  // ---- Flags and the change request ----------------------------------------------------------------------------
  /// The flag word (PluginFlag bits), with ChangeRequest while the changed mark is raised. [any thread; lock-free]
  std::uint32_t GetPluginFlags() const noexcept
  {
    return m_flags.load(std::memory_order_relaxed) | (IsChanged() ? std::uint32_t(ChangeRequest) : 0u);
  }
  /// Whether every bit of `flag` is set. [any thread; lock-free]
  bool HasPluginFlag(std::uint32_t flag) const noexcept { return (GetPluginFlags() & flag) == flag; }
  /// Sets or clears bits of the flag word (ChangeRequest goes to the changed mark). [any thread; lock-free]
  void SetPluginFlag(std::uint32_t flag, bool on) noexcept;

  /// Raises the change request. [any thread, the audio thread included; lock-free]
  void SetChanged() noexcept override { m_changed.store(true, std::memory_order_release); }
  /// Whether the change request is raised. [any thread]
  bool IsChanged() const noexcept { return m_changed.load(std::memory_order_acquire); }
  /// Clears the change request and tells whether it was raised (once per block). [any thread]
  /// The look first spares every block the locked exchange while nothing changed (a grid asks once per module).
  bool TakeChanged() noexcept
  {
    return m_changed.load(std::memory_order_acquire) && m_changed.exchange(false, std::memory_order_acq_rel);
  }
  /// A handler other objects bind to their change events: raises the change request. [any thread]
  void OnRequestAnyChangeNotify(MOnNotifyParams& params);

  // ---- Locks and shared records --------------------------------------------------------------------------------
  /// The busy lock (state loads, set-up, parameter-set rebuilds hold it; the audio thread only tries it).
  MSynchronizer& GetBusyLock() const noexcept { return *m_busy; }
  /// The processing lock (held around each processed block).
  MSynchronizer& GetProcessingLock() const noexcept { return *m_processing; }
  /// A host hands its busy and processing locks to a hosted plug-in (UsesTopmostLocks), which then enters those
  /// instead of its own; they must outlive it. [main thread, before processing]
  void UseLocks(MSynchronizer& busy, MSynchronizer& processing) noexcept
  {
    m_busy = &busy;
    m_processing = &processing;
    m_busyMLock = dynamic_cast<MLock*>(m_busy);
    m_processingMLock = dynamic_cast<MLock*>(m_processing);
  }
  /// The busy and processing locks when they are MLocks, else null: found once when the locks are chosen, so the
  /// block path enters them by a direct, inlined call instead of the virtual one (a grid enters both per module).
  MLock* GetBusyMLock() const noexcept { return m_busyMLock; }
  MLock* GetProcessingMLock() const noexcept { return m_processingMLock; }
  /// The editor lock (the plug-in window and its contents).
  MLock& GetEditorLock() noexcept { return m_editorLock; }
  /// The plug-in's own shared record.
  MPluginShared& GetOwnRecord() noexcept { return m_ownRecord; }
  /// The record editor state is read from (the topmost plug-in's in a hosted plug-in).
  MPluginShared& GetWindowRecord() const noexcept { return *m_windowRecord; }
  /// The record instance settings are read from.
  MPluginShared& GetRootRecord() const noexcept { return *m_rootRecord; }
  /// A host hands its own records to a hosted plug-in. [main thread, before processing]
  void SetWindowRecord(MPluginShared& record) noexcept { m_windowRecord = &record; }
  void SetRootRecord(MPluginShared& record) noexcept { m_rootRecord = &record; }
  /// The plug-in's tag slots.
  MTagSet<8> Tags;

private:
  MPointerList<MParameterWithGUI, 0> m_parameters;
  std::atomic<std::uint32_t> m_flags{InitialPluginFlags};
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);
  MPluginShared m_ownRecord;
  std::unique_ptr<MSynchronizer> m_processingLock;
  MLock m_editorLock;
  std::unique_ptr<MSynchronizer> m_busyLock;
  MSynchronizer* m_busy;
  MSynchronizer* m_processing;
  MLock* m_busyMLock;
  MLock* m_processingMLock;
  MPluginShared* m_windowRecord;
  MPluginShared* m_rootRecord;
  // Beside the lock and record pointers: every block reads them together.
  std::atomic<bool> m_changed{false};
  MPluginCreateParams m_createParams;
  MStringT<60> m_displayName;
  MStringT<60> m_pluginID;
  MStringT<60> m_furtherNames[3];
  MStringT<60> m_unnamed;
  MStringT<60> m_description;
};
