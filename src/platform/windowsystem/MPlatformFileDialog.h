#pragma once

// The system's open and save panels. With a display (DISPLAY or WAYLAND_DISPLAY set) the panel is zenity's file
// selection, started from an argument vector (never through a shell) and read back as one UTF-8 path; a zenity that
// is missing or ends with a non-zero status cancels. Without a display nothing is shown and the panel cancels.
// Tests and headless hosts install a handler that answers in place of any panel (their scripted answers).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace MPlatform
{
  /// The most bytes of zenity's output read as the chosen path; a longer answer cancels.
  inline constexpr std::size_t MaxFileDialogOutput = 64 * 1024;

  /// Answers a panel with the chosen path in UTF-8, or the empty text to cancel.
  using FileDialogHandler = std::function<std::string(bool save, std::string_view title)>;

  /// Shows an open (save false) or save panel titled `title` and returns the chosen path, or the empty text when
  /// it was cancelled. [main thread; blocks until the panel closes]
  std::string ShowFileDialog(bool save, std::string_view title);
  /// Installs the handler that answers every panel (empty: the system's panel again); returns the previous one.
  /// [any thread]
  FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

  /// The program ShowFileDialog and the alerts start for their panels ("zenity", searched through PATH).
  inline constexpr char const* DialogProgram = "zenity";
} // namespace MPlatform
