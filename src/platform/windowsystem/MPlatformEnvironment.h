#pragma once

#include <string>

// Process environment and current folder as raw bytes; the kernel turns them into strings.

namespace MPlatform
{
  /// The process's current folder as the bytes `getcwd` gives, read into a buffer that grows as needed; "/" when it
  /// cannot be read or is not an absolute path. [any thread]
  std::string GetCurrentFolder();

  /// Looks up the environment variable `name` (zero-terminated bytes). Returns false, leaving `value` empty, when it
  /// is not set. [any thread; not synchronised with setenv]
  bool GetEnvironmentVariable(char const* name, std::string& value);

  /// Whether a window back end holds an open connection to a display: alerts then show a system panel. The back
  /// end that opens or closes the connection says so. [any thread]
  void SetDisplayOpen(bool open) noexcept;
  bool IsDisplayOpen() noexcept;
} // namespace MPlatform
