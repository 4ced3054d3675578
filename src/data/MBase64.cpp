#include "data/MBase64.h"

long long MBase64::Decode(MStringDetail::View text, int start, unsigned char* out) noexcept
{
  long long written = 0;
  unsigned group = 0;
  int pending = 0;
  for (int i = start < 0 ? 0 : start; i < text.Length; ++i)
  {
    unsigned code = text.At(i);
    unsigned char value = code < 256 ? CharactersDecode[code] : Invalid;
    if (value == Skip)
      continue;
    if (value == Invalid)
      return written; // the incomplete group read before it is dropped
    if (value == End)
      break;
    group = group << 6 | value;
    if (++pending == 4)
    {
      out[written++] = static_cast<unsigned char>(group >> 16);
      out[written++] = static_cast<unsigned char>(group >> 8);
      out[written++] = static_cast<unsigned char>(group);
      group = 0;
      pending = 0;
    }
  }
  // A remainder of two or three characters carries one or two more bytes; a single character carries none.
  if (pending == 2)
    out[written++] = static_cast<unsigned char>(group >> 4);
  else if (pending == 3)
  {
    out[written++] = static_cast<unsigned char>(group >> 10);
    out[written++] = static_cast<unsigned char>(group >> 2);
  }
  return written;
}
