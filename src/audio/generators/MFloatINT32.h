#pragma once

// The 32-bit unsigned fixed-point fractions 0, one half and one that integer phase and noise arithmetic scales by.

#include <cstdint>

struct MFloatINT32
{
  static constexpr std::uint32_t C0 = 0;           ///< 0
  static constexpr std::uint32_t C05 = 0x7FFFFFFF; ///< one half
  static constexpr std::uint32_t C1 = 0xFFFFFFFF;  ///< one
};
