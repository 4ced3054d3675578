#pragma once

// MPlugin: the base of every plug-in and module. So far the part parameters rely on: the list of all parameters
// registered with it (in registration order, walked by its storing) and the "changed" mark that setting a
// processing value raises. The mark is one atomic flag, so the audio thread sets it without a lock.

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "parameters/MParameterOwner.h"

#include <atomic>

class MParameterWithGUI;
class MXmlStore;

class MPlugin : public MEventTarget, public MParameterOwner
{
public:
  MPlugin() = default;
  MPlugin(MPlugin const&) = delete;
  MPlugin& operator=(MPlugin const&) = delete;
  /// Frees the list; the parameters belong to the objects that declare them.
  ~MPlugin() override;

  /// Appends `parameter` to the list of all parameters (registration does this). [main thread; allocates]
  void AddToParameterList(MParameterWithGUI& parameter) override { m_parameters.Add(&parameter); }
  /// Number of registered parameters. [main thread]
  int GetParameterCount() const noexcept override { return m_parameters.GetCount(); }
  /// Registered parameter i (0 ≤ i < GetParameterCount()). [main thread]
  MParameterWithGUI* GetParameter(int i) const noexcept override { return m_parameters[i]; }

  /// Raises the changed mark. [any thread, the audio thread included; lock-free]
  void SetChanged() noexcept override { m_changed.store(true, std::memory_order_release); }
  /// Whether the mark is raised. [any thread]
  bool IsChanged() const noexcept { return m_changed.load(std::memory_order_acquire); }
  /// Clears the mark and tells whether it was raised. [any thread]
  bool TakeChanged() noexcept { return m_changed.exchange(false, std::memory_order_acq_rel); }

  /// Saves (store saving) or loads every registered Storable parameter, in registration order, on the store's
  /// item, after the "#" marker (MXmlStore::StoreNewParameterIDs). Loading fires no event and calls no editor or
  /// host. [main thread; the caller holds the plug-in's locks; allocates]
  virtual void Store(MXmlStore& store);
  /// Stores `group` and the registered parameters after it up to the one that opens the next section (a group
  /// with GUI flag 0x08 and without KeepsEnclosingGroup), after the "#" marker. The force flag is each parameter's
  /// own GroupPresetMode when the group has GroupPresetMode, else 0. Returns false (storing nothing) when the group
  /// is not registered here. [main thread; the caller holds the plug-in's locks; allocates]
  virtual bool StoreGroup(MParameterWithGUI& group, MXmlStore& store);
  /// Sets or clears MarkOwnerChanged on every registered parameter. [main thread]
  void SetAnyChangeNotifyToAll(char on);
  /// A modulation processor (MModulationProcessor) of `parameter` for this plug-in. [main thread; allocates]
  std::unique_ptr<MParameterModulation> CreateModulation(MModulationManager& manager,
                                                         MParameterWithGUI& parameter) override;

private:
  MPointerList<MParameterWithGUI, 0> m_parameters;
  std::atomic<bool> m_changed{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};
