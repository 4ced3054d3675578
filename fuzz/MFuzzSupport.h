// Helpers shared by the fuzz targets.
#pragma once

#include "kernel/MChar.h"
#include "kernel/MException.h"
#include "kernel/MString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MFuzzSupport
{
  /// Stops the run so libFuzzer records the input; unlike assert() it stays in release builds.
  inline void Check(bool condition)
  {
    if (!condition)
      __builtin_trap();
  }

  /// Runs the call; false when it throws MException, the refusal every reader may answer hostile input with.
  template<class Call>
  bool Attempt(Call&& call)
  {
    try
    {
      call();
      return true;
    }
    catch (MException const&)
    {
      return false;
    }
  }

  /// The bytes as characters: one per byte, or little-endian UTF-16 pairs when wide (an odd last byte is dropped).
  inline std::vector<MChar> Characters(uint8_t const* bytes, std::size_t count, bool wide)
  {
    std::vector<MChar> chars;
    if (wide)
      for (std::size_t i = 0; i + 1 < count; i += 2)
        chars.push_back(MChar(static_cast<unsigned short>(bytes[i] | (bytes[i + 1] << 8))));
    else
      for (std::size_t i = 0; i < count; ++i)
        chars.push_back(MChar(bytes[i]));
    return chars;
  }

  /// The bytes as a text, read as Characters reads them.
  inline MString Text(uint8_t const* bytes, std::size_t count, bool wide)
  {
    std::vector<MChar> chars = Characters(bytes, count, wide);
    return MString(chars.data(), int(chars.size()));
  }
} // namespace MFuzzSupport
