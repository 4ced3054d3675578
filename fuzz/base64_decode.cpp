// Fuzz target: Base64 texts of stream bytes, which arrive from stored XML values, presets and host state. Decoding
// must never read or write out of bounds, must count what it writes, and what it decodes must survive a round trip
// through the encoder.
//
// Input: one control byte, then the text. Bit 0 reads the text as UTF-16 (little-endian pairs) instead of one
// character per byte; bit 1 puts a '$' in front and decodes with the prefix required.
#include "MFuzzSupport.h"
#include "data/codecs/MBase64.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"

#include <cstdint>
#include <cstring>
#include <vector>

using MFuzzSupport::Check;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0 || size > 1 << 16)
    return 0;
  bool wide = (data[0] & 1) != 0;
  bool prefixed = (data[0] & 2) != 0;
  std::vector<MChar> chars = MFuzzSupport::Characters(data + 1, size - 1, wide);
  if (prefixed)
    chars.insert(chars.begin(), MChar('$'));
  MString text(chars.data(), int(chars.size()));

  MMemoryStream decoded;
  int count = 0;
  try
  {
    count = decoded.WriteBinarizedBASE64String(text, prefixed ? 1 : 0);
  }
  catch (MException const&)
  {
    Check(false); // Base64 decoding never throws
  }
  Check(count == decoded.GetSize());
  Check(count <= MBase64::DecodedCapacity(text.GetLength()));

  // Whatever was decoded encodes to a text that decodes to the same bytes.
  MString again = decoded.GetBASE64String(1, 1);
  MMemoryStream redecoded;
  Check(redecoded.WriteBinarizedBASE64String(again, 1) == count);
  Check(count == 0 || std::memcmp(redecoded.GetData(), decoded.GetData(), std::size_t(count)) == 0);

  // A text made only of whole groups of alphabet characters is exactly what the encoder writes for its bytes.
  int start = prefixed ? 1 : 0;
  bool plain = (text.GetLength() - start) % 4 == 0;
  for (int i = start; i < text.GetLength() && plain; ++i)
  {
    unsigned code = text[i].Code;
    plain = code < 256 && MBase64::CharactersDecode[code] < 64;
  }
  if (plain)
  {
    MString prefixedText = prefixed ? text : MString("$") << text;
    Check(again.GetLength() == prefixedText.GetLength());
    for (int i = 0; i < again.GetLength(); ++i)
      Check(again[i].Code == prefixedText[i].Code);
  }
  return 0;
}
