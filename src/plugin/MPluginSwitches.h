#pragma once

// Library-wide switches of the plug-in core that the GUI's settings file loads and saves. They live here, below the
// GUI, because the processing chain and the parameter menus read them; MWindows names the same bytes. Each is an
// independent atomic byte read and written with relaxed ordering.

#include <atomic>

struct MPluginSwitches
{
  /// Plug-ins may sleep on silence at all (1, the value at load). [any thread; the audio thread reads it per block]
  static std::atomic<char> SleepOnSilence;
  /// A right click on a parameter control resets it to its default (0 at load). [any thread]
  static std::atomic<char> RightClickDefault;
};
