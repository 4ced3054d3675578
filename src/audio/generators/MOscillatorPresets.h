#pragma once

// What a signal generator needs of its preset manager. The manager belongs to the GUI library, above this layer, so
// the generator reaches it through this interface, made by a factory that the GUI library sets when it is loaded.
// Without the GUI library there is no factory: the generator then has no manager and stores no preset state.

#include "kernel/events/MEvent.h"

class MXmlStore;

class MOscillatorPresetLink
{
public:
  virtual ~MOscillatorPresetLink() = default;
  /// Raised when the user asks the manager for random settings. [main thread]
  virtual MEvent<MOnNotifyParams>& GetRandomizeEvent() noexcept = 0;
  /// Saves or loads which preset is current. [main thread]
  virtual void StoreState(MXmlStore& store) = 0;
};

namespace MOscillatorHooks
{
  /// Makes the preset manager of `owner` for presets of `presetType`; the caller owns it.
  using PresetLinkFactory = MOscillatorPresetLink* (*)(MEventTarget& owner, char const* presetType);
  /// Sets the factory; returns the previous one. [load time]
  PresetLinkFactory SetPresetLinkFactory(PresetLinkFactory factory) noexcept;
  /// The factory, or null. [any thread]
  PresetLinkFactory GetPresetLinkFactory() noexcept;
}
