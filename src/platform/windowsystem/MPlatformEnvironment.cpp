/*
 * Reads the current folder and environment variables as raw bytes, and keeps one process-wide
 * atomic flag telling whether a display is open.
 */
#include "platform/windowsystem/MPlatformEnvironment.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace
{
  std::atomic<bool> displayOpen{false};
} // namespace

namespace MPlatform
{
  std::string GetCurrentFolder()
  {
    std::string buffer(256, '\0');
    for (;;)
    {
      if (getcwd(buffer.data(), buffer.size()) != nullptr)
      {
        buffer.resize(buffer.find('\0'));
        // A relative answer (an unreachable folder) must not make the caller's path relative again.
        if (buffer.empty() || buffer[0] != '/')
          return "/";
        return buffer;
      }
      // Only ERANGE, a buffer too small, is worth a retry. The size doubles from 256 up to 1 MiB,
      // and a failure at that size gives "/".
      if (errno != ERANGE || buffer.size() >= (1u << 20))
        return "/";
      buffer.assign(buffer.size() * 2, '\0');
    }
  }

  bool GetEnvironmentVariable(char const* name, std::string& value)
  {
    // Cleared first so a missing variable leaves no old text; one set to nothing also gives empty
    // text, but returns true.
    value.clear();
    char const* found = std::getenv(name);
    if (found == nullptr)
      return false;
    value = found;
    return true;
  }

  void SetDisplayOpen(bool open) noexcept
  {
    displayOpen.store(open, std::memory_order_relaxed);
  }

  bool IsDisplayOpen() noexcept
  {
    return displayOpen.load(std::memory_order_relaxed);
  }
} // namespace MPlatform
