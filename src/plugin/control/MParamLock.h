#pragma once

// MPluginParamLock (MAudioPlugin::MParamLock): keeps chosen parameters of a plug-in at their values while its state
// is loaded. ProcessBefore captures each target parameter's edited ratio into the target's Value before a
// store-and-update, ProcessAfter writes the enabled targets' values back afterwards; only the outermost bracket of
// nested ones captures and restores. The plug-in creates one among its features when both parameter-lock switches
// are set.
//
// Threads: main thread; the set's lock guards the target list and the captured values.

#include "plugin/control/MParameterAccessSet.h"

class MAudioPlugin;

class MPluginParamLock : public MPluginParameterAccessSetT<MPluginParamLockParameter>
{
public:
  /// The set's construction: no targets, switched off, no bracket open. [main thread]
  explicit MPluginParamLock(MAudioPlugin& plugin) : MPluginParameterAccessSetT(plugin) {}
  ~MPluginParamLock() override = default;

  /// Deletes every target and switches the lock off. [main thread]
  void SetUndefined() override;
  /// "Enabled" (written only when on), then the target list. [main thread; allocates]
  void Store(MXmlStore& store);
  /// Opens a bracket: with the lock on, the outermost one captures every target parameter's edited ratio (0 for
  /// an unresolved one) into the target's Value, under the set's lock. [main thread]
  void ProcessBefore();
  /// Closes a bracket opened while the lock was on: the outermost one writes each enabled, resolved target's Value
  /// back (the processing value only when the edit changed something), under the set's lock. [main thread]
  void ProcessAfter();

  /// The lock is switched on.
  bool Enabled = false;
  /// Open ProcessBefore brackets.
  int Nesting = 0;
  /// Enabled as the last ProcessBefore found it; decides what ProcessAfter does.
  bool PassActive = false;
};

/// Closes, when it goes out of scope, the brackets a store opened on the locks of the stored plug-in and of its
/// topmost parent (either may be null or have no lock), the stored plug-in's first.
class MParamLockProcess
{
public:
  MParamLockProcess(MAudioPlugin* plugin, MAudioPlugin* topmost) noexcept : m_plugin(plugin), m_topmost(topmost) {}
  ~MParamLockProcess();
  MParamLockProcess(MParamLockProcess const&) = delete;
  MParamLockProcess& operator=(MParamLockProcess const&) = delete;

private:
  MAudioPlugin* m_plugin;
  MAudioPlugin* m_topmost;
};
