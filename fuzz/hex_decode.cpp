// Fuzz target: hexadecimal texts of stream bytes (values without the Base64 '$'), which arrive from stored XML
// values and presets. Decoding writes one byte per pair up to the first character that is not a hexadecimal digit,
// then throws the documented error; it must never do anything else.
//
// Input: one control byte, then the text. Bit 0 reads the text as UTF-16 (little-endian pairs) instead of one
// character per byte.
#include "MFuzzSupport.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  bool IsHexDigit(unsigned code)
  {
    return code < 128 && std::isxdigit(int(code));
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0 || size > 1 << 16)
    return 0;
  bool wide = (data[0] & 1) != 0;
  MString text = MFuzzSupport::Text(data + 1, size - 1, wide);
  if (!text.IsEmpty() && text[0].Code == '$')
    return 0; // that is Base64

  int length = text.GetLength();
  int pairs = 0; // whole pairs of digits before the first bad character
  bool bad = false;
  for (; pairs * 2 + 1 < length; ++pairs)
    if (!IsHexDigit(text[pairs * 2].Code) || !IsHexDigit(text[pairs * 2 + 1].Code))
    {
      bad = true;
      break;
    }

  MMemoryStream decoded;
  try
  {
    int count = decoded.WriteBinarizedBASE64String(text, 1);
    Check(!bad);
    Check(count == length / 2);
  }
  catch (MException const& e)
  {
    Check(bad);
    Check(e.GetCode() == 0);
    Check(MStringDetail::EncodeUtf8(e.GetMessage()) == "Invalid character to be converted to a number.");
  }
  Check(decoded.GetSize() == pairs);

  // The bytes written read back as the digits given, in upper case.
  MString hex = decoded.GetHexaString(1);
  Check(hex.GetLength() == 2 * pairs);
  for (int i = 0; i < 2 * pairs; ++i)
  {
    unsigned code = text[i].Code;
    unsigned upper = code >= 'a' && code <= 'f' ? code - 32 : code;
    Check(hex[i].Code == upper);
  }
  return 0;
}
