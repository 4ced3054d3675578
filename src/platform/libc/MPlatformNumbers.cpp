#include "platform/libc/MPlatformNumbers.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace MPlatform
{
  int FormatDouble(double value, char style, int precision, char* buffer)
  {
    if (precision < 0)
      precision = 0;
    if (precision > 99)
      precision = 99;
    // to_chars is specified as printf in the "C" locale, so the host's locale cannot turn the point into a comma.
    auto format = style == 'g' ? std::chars_format::general : std::chars_format::fixed;
    auto result = std::to_chars(buffer, buffer + MaxDoubleTextLength, value, format, precision);
    if (result.ec != std::errc())
    {
      buffer[0] = 0;
      return 0;
    }
    int length = int(result.ptr - buffer);
    if (length == 4 && std::memcmp(buffer, "-nan", 4) == 0)
    {
      std::memcpy(buffer, "nan", 3);
      length = 3;
    }
    buffer[length] = 0;
    return length;
  }

  double ParseDouble(char const* text)
  {
    static locale_t const cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (cLocale == locale_t(0))
      return std::strtod(text, nullptr);
    return strtod_l(text, nullptr, cLocale);
  }
} // namespace MPlatform
