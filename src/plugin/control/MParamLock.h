#pragma once

// MPluginParamLock (MAudioPlugin::MParamLock): keeps chosen parameters of a plug-in at their values while its state
// is loaded. The plug-in creates one among its features when both the parameter-lock switches are set. Its targets
// are parameter accesses, which come with the controller targets; until then the list is empty, so resolving
// and bracketing have nothing to do.
//
// Threads: main thread; the lock guards the target list against the state store.

#include "kernel/MLock.h"
#include "kernel/MSynchronizer.h"

class MAudioPlugin;

class MPluginParamLock
{
public:
  explicit MPluginParamLock(MAudioPlugin& plugin) noexcept : m_plugin(&plugin) {}
  MPluginParamLock(MPluginParamLock const&) = delete;
  MPluginParamLock& operator=(MPluginParamLock const&) = delete;

  /// Deletes every target and switches the lock off. [main thread]
  void SetUndefined() noexcept
  {
    MLockerT<1> hold(m_lock, true, 1);
    Enabled = false;
  }
  /// Resolves every target's parameter name in the plug-in's registry, under the lock. [main thread]
  void UpdateParameterAssociation()
  {
    MLockerT<1> hold(m_lock, true, 1);
  }
  /// Number of locked parameters: none until the parameter accesses exist.
  int GetTargetCount() const noexcept { return 0; }
  MAudioPlugin& GetPlugin() const noexcept { return *m_plugin; }
  MLock& GetLock() noexcept { return m_lock; }

  /// The lock is switched on.
  bool Enabled = false;
  /// Open ProcessBefore brackets.
  int Nesting = 0;

private:
  MAudioPlugin* m_plugin;
  MLock m_lock;
};
