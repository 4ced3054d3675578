#pragma once

// The system's random source (the kernel's generator, as getrandom gives it), for names that must not be guessed.

#include <cstddef>

namespace MPlatform
{
  /// Fills `count` bytes from the system's random source; false when it cannot deliver them. [any thread; may
  /// block only before the system's generator is first seeded at boot]
  bool GetRandomBytes(void* bytes, std::size_t count);
} // namespace MPlatform
