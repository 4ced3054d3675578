/*
 * Finds the base of an accented character by binary search in a constant table, and converts one
 * hexadecimal digit to its value.
 */
#include "kernel/strings/MChar.h"

#include "kernel/system/MException.h"

unsigned short const MChar::RemoveDiacriticsTab[MChar::RemoveDiacriticsCount][2] = {
#include "kernel/strings/MCharDiacriticsTable.inc"
};

namespace MStringDetail
{
  unsigned short LookUpDiacriticBase(unsigned short code) noexcept
  {
    // The table must stay sorted by its first column: a row out of order could be missed, and its
    // character would then count as its own base.
    int low = 0;
    int high = MChar::RemoveDiacriticsCount - 1;
    while (low <= high)
    {
      int middle = (low + high) >> 1;
      unsigned short key = MChar::RemoveDiacriticsTab[middle][0];
      if (key == code)
        return MChar::RemoveDiacriticsTab[middle][1];
      if (key < code)
        low = middle + 1;
      else
        high = middle - 1;
    }
    return code;
  }
} // namespace MStringDetail

int MChar::ConvertHexaToNumber() const
{
  if (Code >= '0' && Code <= '9')
    return Code - '0';
  if (Code >= 'A' && Code <= 'F')
    return Code - 'A' + 10;
  if (Code >= 'a' && Code <= 'f')
    return Code - 'a' + 10;
  throw MException(MStringT<60>(), "Invalid character to be converted to a number.", 0);
}
