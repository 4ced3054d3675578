#pragma once

#include <atomic>

/// GUI-wide settings and the GUI module's globals. So far only the switches that layers below the GUI read; they
/// live in this leaf library (no dependencies), so the audio code can read them without linking the GUI.
///
/// The GUI settings file writes these on the main thread while audio threads may read them: every switch is an
/// atomic byte read and written with relaxed ordering, since each is a single independent value.
class MWindows
{
public:
  /// Saturation may use its anti-aliased forms (1, the value at load) or never does (0). Saved with the GUI and
  /// drawing settings. Read by saturation set-up only; a change reaches each saturation at its next reconfiguration.
  /// [any thread]
  static std::atomic<char> SaturationAntialiasing;

  static_assert(std::atomic<char>::is_always_lock_free);
};
