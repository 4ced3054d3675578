#pragma once

// The modal loop of the window system. Without a window server nobody ends a modal window by hand, so the loop
// must never block: each pass runs the installed modal script (a test's or headless host's steps: click Ok, end the
// dialog), the due timers of the run loop at the current absolute time and the caller's pump (the GUI's posted
// events). A pass in which none of them ran anything stops the loop with "cancel" (2) and logs it, as does a loop
// that passes MaxModalPasses times. [main thread]

#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <functional>
#include <string>
#include <vector>

namespace MPlatform
{
  /// One pass of the modal script for the innermost running loop (`window`, pass number from 0); true when it did
  /// something (so the loop goes on), false when it has nothing left to do.
  using ModalScript = std::function<bool(WindowId window, int pass)>;
  /// Installs the modal script (empty: none); returns the previous one. [main thread]
  ModalScript SetModalScript(ModalScript script);

  /// The most passes one modal loop runs before it stops with "cancel".
  constexpr int MaxModalPasses = 100000;

  /// Runs a modal loop for `window` until StopModal(window, …) or until a pass runs nothing; returns the value
  /// StopModal gave, else 2. On an interactive back end (a display, WindowBackend::IsInteractive) each pass also
  /// pumps the back end's events and, when nothing ran, waits for the next event or timer: only StopModal ends it
  /// then (or the display going away). `pump` runs posted work and answers whether it ran any (may be empty). Loops nest: the
  /// innermost one runs the script. [main thread]
  int RunModal(WindowId window, std::function<bool()> const& pump);
  /// Stops the innermost running loop of `window` with `value`; false when none runs (nothing happens then).
  bool StopModal(WindowId window, int value);
  /// Number of modal loops running now.
  int GetModalDepth() noexcept;
  /// The messages of loops that stopped with "cancel" because nothing was left to run, oldest first (also written
  /// to standard error). [main thread]
  std::vector<std::string> const& GetModalLog() noexcept;
  void ClearModalLog() noexcept;
} // namespace MPlatform
