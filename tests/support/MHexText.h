#pragma once

// Lower-case hex text of a byte range, for comparing bytes with what an outside tool printed.

#include <cstddef>
#include <string>

namespace MTestSupport
{
  inline std::string Hex(unsigned char const* bytes, std::size_t count)
  {
    static char const digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
    {
      text += digits[bytes[i] >> 4];
      text += digits[bytes[i] & 15];
    }
    return text;
  }
} // namespace MTestSupport
